// The error codes DOS answers a failed service with.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint16_t DOSERR_INVALID_FUNCTION = 1;
constexpr std::uint16_t DOSERR_FILE_NOT_FOUND = 2;
constexpr std::uint16_t DOSERR_PATH_NOT_FOUND = 3;
constexpr std::uint16_t DOSERR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint16_t DOSERR_ACCESS_DENIED = 5;
constexpr std::uint16_t DOSERR_INVALID_HANDLE = 6;
constexpr std::uint16_t DOSERR_INSUFFICIENT_MEMORY = 8;
constexpr std::uint16_t DOSERR_INVALID_ACCESS = 12;
constexpr std::uint16_t DOSERR_NOT_SAME_DEVICE = 17;
constexpr std::uint16_t DOSERR_NO_MORE_FILES = 18;
constexpr std::uint16_t DOSERR_WRITE_FAULT = 29;
constexpr std::uint16_t DOSERR_READ_FAULT = 30;
constexpr std::uint16_t DOSERR_SHARING_VIOLATION = 32;
constexpr std::uint16_t DOSERR_LOCK_VIOLATION = 33;
constexpr std::uint16_t DOSERR_FILE_EXISTS = 80;

}  // namespace platform
