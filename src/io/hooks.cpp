#include "io/hooks.h"

UpwardHooks hooks;
