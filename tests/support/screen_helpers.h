// The local screen as text, for tests that feed bytes and then state the rows.
// Rows and columns are 0-based, as the screen model counts them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Row n as 80 CP437 bytes.
std::string row(int n);
// Row n without its trailing blanks.
std::string rowTrimmed(int n);
std::uint8_t attrAt(int row, int col);
// Rows 0.. without their trailing blanks, down to the first blank one.
std::vector<std::string> screenLines();

// Fills every row with its own letter ('A' on row 0, 'B' on row 1, ...), so a
// scroll shows which rows moved.
void markRows();
// The letter markRows() puts on row n, as a full row.
std::string markedRow(int n);
