// A small remote node for whole-door tests: one subject, a closing file, a caller
// (record 1, JOHN CALLER) logged on at 10:00 for 60 minutes, COM1; and readers of
// what the door leaves behind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "door_rig.h"

extern const std::vector<std::string> REMOTE_ARGUMENTS;  // QUORLA.CNF PCB

// PCBOARD.DAT lines (1-based) may be replaced; `graphics` is PCBOARD.SYS's code.
void writeRemoteNode(DoorRig& rig, const std::map<int, std::string>& pcbDat = {}, char graphics = 'N');

// The caller log as its 64-byte records, each without its line end and trailing blanks.
std::vector<std::string> callerLogLines(const DoorRig& rig);

// A 16-bit field of a record file, read from the node.
std::uint16_t wordAt(const std::string& record, std::size_t offset);
