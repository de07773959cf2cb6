#include "door/tutorials.h"

DoorState doorState;

void resetDoorState() { doorState = DoorState{}; }
