#pragma once

#include <string_view>

enum StatusPage : int { PAGE_CALLER = 0, PAGE_HELP = 1, PAGE_ACCOUNT = 2, PAGE_CONFERENCES = 3 };

void statusLineOn();
void statusLineOff();
void drawStatusLine(int page);
void padToColumn(int column);
// One line of text (cut to the screen's width, and at a line end) on the status
// rows in place of the page, until the next drawing of a page. With the status
// line off it is a line of its own on the screen.
void showStatusNotice(std::string_view text);
