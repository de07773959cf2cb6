/// @file velmar/caller.h
/// The caller and the board, read-only: what the BBS said in PCBOARD.SYS, the
/// caller's USERS record and PCBOARD.DAT, with his time as it stands now.
#pragma once

#include <string>

namespace velmar {

/// One look at the caller and the board.
struct Caller {
    std::string name;       ///< His full name, as the BBS has it ("JOHN DOE").
    std::string firstName;  ///< His first name.
    int securityLevel = 0;  ///< His security level, from his USERS record.
    bool graphics = false;  ///< True when he takes ANSI colours and cursor moves.
    bool local = true;      ///< True for a caller at the board's own keyboard: a LOCAL
                            ///< session, or a local login that PCBOARD.SYS names.
    int minutesLeft = 0;    ///< Minutes left of his time on the board today.
    int pageLength = 0;     ///< Lines on his screen; "More:" asks after that many.
    std::string node;       ///< The node's name from PCBOARD.DAT (empty when none).
    std::string boardName;  ///< The board's name from PCBOARD.DAT.
    std::string sysopName;  ///< The sysop's name from PCBOARD.DAT.
};

/// The caller as he stands now (minutesLeft counts down as the call goes on).
Caller caller();

/// Today's date as "mm-dd-yy", on the toolkit's clock (the caller log's dates).
std::string today();

/// The time of day as "hh:mm", on the toolkit's clock.
std::string timeNow();

}  // namespace velmar
