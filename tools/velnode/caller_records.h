// The caller's PCBoard records for one call, as bytes: the node's PCBOARD.SYS and
// his USERS record, made from the drop file. Names are upper case, as PCBoard keeps
// them; nothing here touches a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "state/session_state.h"
#include "velnode/drop_file.h"

enum class NameChoice { ALIAS, REAL };

// Lines a page when the drop file does not say: a 24-line terminal less the prompt.
constexpr std::uint8_t DEFAULT_PAGE_LENGTH = 23;

std::string upperCased(std::string_view text);
// The name the door is given: the alias or the real name as asked, the other where
// the file has only one; upper-cased.
std::string callerName(const DropFile& drop, NameChoice choice);
std::string firstWord(std::string_view name);

// PCBOARD.SYS for the call. A BBS's own record keeps every byte but the names; any
// other drop file gives a record of blanks with the caller, his graphics, the
// record number, a logon at `logonMinute` (of the day) and the minutes he has left.
PcbSysRecord nodePcbSys(const DropFile& drop, std::string_view name, std::uint16_t recordNumber, int logonMinute);

// Whether `bytes` could be the start of a record velnode appends, cut short: a blank
// record, or one made for a caller (his texts, security level, page length and
// padding over a blank one). Bytes that no append writes are some other program's.
bool startsAppendedRecord(std::span<const std::uint8_t> bytes);
// Whether a USERS record holds a user: one whose name is blank (velnode's padding
// among them) holds none yet.
bool isMadeRecord(std::span<const std::uint8_t> record);
bool holdsName(std::span<const std::uint8_t> record, std::string_view name);
// The record of a caller's first call: blank but for what a door reads that the
// drop file has (security level, page length, city, phones) and line-end padding off.
void makeUserRecord(std::span<std::uint8_t> record, const DropFile& drop, std::string_view name);
// A later call: only what the BBS owns (the name and the security level) is set
// again; the rest, the door's own write-back among it, stays.
void refreshUserRecord(std::span<std::uint8_t> record, const DropFile& drop, std::string_view name);
