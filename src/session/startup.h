#pragma once

void initUnits();  // the unit initialisations in link order
void initSessionDefaults();
void startUp();
