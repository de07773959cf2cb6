#pragma once

#include <string>
#include <vector>

void initUnits();  // the unit initialisations in link order
void initSessionDefaults();
void startUp();
// CONFIG_FILE SYSTEM_DIR, then LOCAL alone if anything: what startUp takes.
bool commandLineIsValid(const std::vector<std::string>& arguments);
