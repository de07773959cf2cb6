// Checked file operations: three silent open attempts, the one DOS error line that
// names the file, append positioning over a trailing Ctrl-Z, copy and move.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "util/pstring.h"

std::int16_t dosOpen(std::string_view name, std::uint8_t accessMode);
std::int16_t dosCreate(std::string_view name);
std::int32_t dosRead(std::int16_t handle, std::span<std::uint8_t> buffer);
std::int32_t dosWrite(std::int16_t handle, std::span<const std::uint8_t> bytes);
std::int32_t dosSeek(std::int16_t handle, std::int32_t offset, std::uint8_t method);
std::int32_t seekRecord(std::int16_t handle, std::uint16_t index, std::uint16_t size, std::uint8_t method);
void seekAppend(std::int16_t handle);
void dosClose(std::int16_t handle);
void dosDelete(std::string_view name);
// 40h with a count of 0: the file ends at the pointer. 0, or -1 after the message.
std::int32_t dosTruncate(std::int16_t handle);
// Reports a failed service with "DOS error [text] on " and lastFileName's host
// file; -1 then.
std::int32_t dosCallWithReport(const platform::DosResult& result);
// "DOS error [text] on " and the host file lastFileName names, for an error code.
std::string dosErrorLine(std::uint16_t code);
// dosOpen (read and write) for the write-back of a record the door read, PCBOARD.SYS
// or USERS: a refusal (a read-only node) is skipped as before, but said on the
// local screen and on standard error, naming `what`, the file and the DOS error,
// since the caller's time then goes uncharged. A file that is not there is skipped
// without a word: there is nothing to hand back.
std::int16_t openForWriteBack(std::string_view name, std::string_view what);
PString<32> dosErrorText(std::uint16_t code);
[[noreturn]] void cannotOpen();
bool copyFile(std::string_view source, std::string_view destination);
void moveFile(std::string_view source, std::string_view destination);
void setLastFileName(std::string_view name);  // cut only at the host's path limit
// True for ordinary and read-only files; directories and hidden files do not count.
// Wildcards "?" and "*" are allowed. Sets lastFileName.
bool fileExists(std::string_view name);
