#pragma once

enum StatusPage : int { PAGE_CALLER = 0, PAGE_HELP = 1, PAGE_ACCOUNT = 2, PAGE_CONFERENCES = 3 };

void statusLineOn();
void statusLineOff();
void drawStatusLine(int page);
void padToColumn(int column);
