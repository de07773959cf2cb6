#pragma once

#include "state/pcbsys_fields.h"

void initPcbSysRecord();  // the start values: spaces, "-1", "19200", "Local"
void readPcbSys();
void writePcbSys();
void writeLoggedOffPcbSys();
