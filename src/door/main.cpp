// Quorla's whole process is the toolkit's.
#include "door/door.h"
#include "velmar/door.h"

VELMAR_MAIN(QUORLA)
