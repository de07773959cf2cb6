// Small PCBoard node files for tests: a PCBOARD.DAT with every line in its place,
// USERS records and PCBOARD.SYS images, built from named values.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

// 120 CR LF lines: the 14.0 header on line 1, plain values elsewhere, and the given
// lines (1-based) replaced.
std::string pcbDatText(const std::map<int, std::string>& lines = {});

// One 400-byte USERS record with recognisable values.
std::string userRecordBytes(const std::string& name = "JOHN CALLER", std::uint8_t pageLength = 23);

// A 128-byte PCBOARD.SYS of a caller who is logged in.
std::string pcbSysBytes(std::uint16_t userRecord = 1, char graphics = 'Y', const std::string& speed = "2400 ");

// Lines joined with CR LF (and a final CR LF).
std::string dosLines(std::initializer_list<std::string> lines);
