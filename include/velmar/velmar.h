/// @file velmar/velmar.h
/// Velmar, a toolkit for BBS doors: include this one header for all of it.
///
/// A door is one function. The toolkit calls it with the caller on the line and
/// the node's files read, and around it keeps the caller's time, the carrier, the
/// keyboard timeout, the sysop's status line and keys, chat, attach from another
/// terminal, and one controlled way out of every fatal error:
///
/// @code
/// #include <velmar/velmar.h>
///
/// static void hello() {
///     velmar::displayLine(velmar::colorYellow() + "Hello, " + velmar::caller().firstName);
///     velmar::pressEnter();
/// }
///
/// VELMAR_MAIN((velmar::Door{.name = "hello", .version = "1.0", .body = hello}))
/// @endcode
#pragma once

#include "velmar/caller.h"
#include "velmar/door.h"
#include "velmar/files.h"
#include "velmar/input.h"
#include "velmar/log.h"
#include "velmar/output.h"
#include "velmar/prompts.h"
#include "velmar/version.h"
