// The hosting board's own words on the door's screens.
#pragma once

namespace site {
// Four lines inside the title box, 62 characters each (centred where shown).
constexpr const char* TITLE_CREDITS[4] = {
    "H A R B O R   L I G H T S   B B S",
    "Quorla (tm) Lantern Works - Dana Marsh and Lee Okafor",
    "Node 1: 555-0142   Open 24 hours, 300 to 2400 bps",
    "(c) 2026 Lantern Works, all rights reserved     presents...",
};
// "* ", the board's name and telephone number: 28 characters.
constexpr const char* MENU_SITE_LINE = "* Harbor Lights BBS 555-0142";
}  // namespace site
