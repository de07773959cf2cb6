// The release's version, one for the door and its tools: the build's project version.
#pragma once

#ifndef QUORLA_VERSION
#error "the build defines QUORLA_VERSION (CMakeLists.txt)"
#endif

constexpr const char* RELEASE_VERSION = QUORLA_VERSION;
