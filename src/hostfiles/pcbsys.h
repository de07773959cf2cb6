#pragma once

#include "hostfiles/pcbsys_fields.h"

void initPcbSysRecord();  // the start values: spaces, "-1", "19200", "Local"
void readPcbSys();
void writePcbSys();
void writeLoggedOffPcbSys();
bool flagOn(TextField flag);  // a PCBOARD.SYS flag text is on when it begins with "-"
