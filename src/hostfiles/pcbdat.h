#pragma once

constexpr const char* PCBDAT_HEADER = "*** PCBoard Version 14.0 data file ***";

void readPcbDat();
void buildSessionFileNames();
