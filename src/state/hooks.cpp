#include "state/hooks.h"

UpwardHooks hooks;
