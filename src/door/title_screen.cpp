// The opening title: a framed box of site credits over a lighthouse and the door's
// name in block letters, in an ANSI and a plain variant.
#include <array>
#include <string>

#include "door/ansi_chunks.h"
#include "door/door.h"
#include "door/site_text.h"
#include "velmar/caller.h"
#include "velmar/door.h"
#include "velmar/output.h"
#include "velmar/prompts.h"

namespace {

using velmar::displayLine;

constexpr std::size_t TITLE_CHUNK = 70;
constexpr int BOX_TOP = 2, BOX_BOTTOM = 7, BOX_LEFT = 9, BOX_RIGHT = 73;
constexpr int PICTURE_TOP = 10, PICTURE_LEFT = 8;
constexpr std::size_t BOX_INNER = 62;

// The picture in placeholders, so it reads as a drawing: '#' full block, '^' upper
// half, '_' lower half, '[' left half, ']' right half, '.' centred dot, '1' '2' '3'
// light, medium and dark shade.
constexpr std::array<const char*, 13> PICTURE = {
    "    .  .  .",
    "  .  _###_  .",
    "     #[#]#      ###   #   #   ###   ####   #       ###",
    "  .  ^###^  .  #   #  #   #  #   #  #   #  #      #   #",
    "      #3#      # # #  #   #  #   #  ####   #      #####",
    "      #2#      #  #   #   #  #   #  #  #   #      #   #",
    "     ##3##      ## #   ###    ###   #   #  #####  #   #",
    "     #222#",
    "    ##333##    T u t o r i a l s   f o r   n e w   c a l l e r s",
    "    #22222#",
    "  11#######11   1  2  1  2  1  2  1  2  1  2  1  2  1  2  1",
    " 1221 2112 1221 2112 1221 2112 1221 2112 1221 2112 1221 2112 12",
    "2332323323323332332332333233233323323323332332332333233233323332",
};
constexpr int LIGHT_ROWS = 4;        // the lamp and its rays
constexpr int WATER_ROW = 10;        // from here on: the sea
constexpr std::size_t TOWER_WIDTH = 14;

char glyph(char placeholder) {
    switch (placeholder) {
        case '#': return '\xdb';
        case '^': return '\xdf';
        case '_': return '\xdc';
        case '[': return '\xdd';
        case ']': return '\xde';
        case '.': return '\xfa';
        case '1': return '\xb0';
        case '2': return '\xb1';
        case '3': return '\xb2';
        default: return placeholder;
    }
}

std::string plainRow(const char* art) {
    std::string s;
    for (const char* p = art; *p; ++p) s += glyph(*p);
    return s;
}

// The SGR parameters a picture cell is drawn in; empty for a blank that may keep
// whatever colour stands.
const char* cellColor(int row, std::size_t col, char placeholder) {
    constexpr const char* YELLOW = "0;1;33;40";
    constexpr const char* WHITE = "0;1;37;40";
    constexpr const char* CYAN = "0;36;40";
    constexpr const char* CYAN_ON_WHITE = "0;36;47";
    bool tower = col < TOWER_WIDTH;
    if (placeholder == ' ') return "";
    if (row >= WATER_ROW) return placeholder == '#' ? WHITE : CYAN;
    if (tower) {
        if (placeholder == '.') return WHITE;
        if (row < LIGHT_ROWS) return YELLOW;
        return placeholder == '#' ? WHITE : CYAN_ON_WHITE;
    }
    return (placeholder >= 'a' && placeholder <= 'z') || (placeholder >= 'A' && placeholder <= 'Z') ? WHITE
                                                                                                   : YELLOW;
}

std::string centred(const char* text, std::size_t width) {
    std::string t(text);
    if (t.size() > width) t.resize(width);
    std::size_t left = (width - t.size()) / 2;
    return std::string(left, ' ') + t + std::string(width - left - t.size(), ' ');
}

void ansiTitle() {
    AnsiChunker out(TITLE_CHUNK);
    out.sequence("\x1b[40m\x1b[2J");
    const std::size_t inner = BOX_RIGHT - BOX_LEFT - 1;
    out.moveTo(BOX_TOP, BOX_LEFT);
    out.sequence("\x1b[1;33;46m");
    out.text("\xd5" + std::string(inner, '\xcd') + "\xb8");
    out.endRow();
    static constexpr const char* CREDIT_COLORS[4] = {"1;37;46", "0;30;46", "1;35;46", "0;30;46"};
    for (int i = 0; i < 4; ++i) {
        out.moveTo(BOX_TOP + 1 + i, BOX_LEFT);
        out.sequence("\x1b[1;33;46m");
        out.text("\xb3");
        out.sequence(std::string("\x1b[") + CREDIT_COLORS[i] + "m");
        out.text(centred(site::TITLE_CREDITS[i], inner));
        out.sequence("\x1b[1;33;46m");
        out.text("\xb3");
        out.endRow();
    }
    out.moveTo(BOX_BOTTOM, BOX_LEFT);
    out.text("\xd4" + std::string(inner, '\xcd') + "\xbe");
    out.endRow();

    for (std::size_t r = 0; r < PICTURE.size(); ++r) {
        const std::string art(PICTURE[r]);
        std::size_t first = art.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        out.moveTo(PICTURE_TOP + static_cast<int>(r), PICTURE_LEFT + static_cast<int>(first));
        std::string current;
        std::string run;
        for (std::size_t c = first; c < art.size(); ++c) {
            std::string color = cellColor(static_cast<int>(r), c, art[c]);
            if (!color.empty() && color != current) {
                out.text(run);
                run.clear();
                out.sequence("\x1b[" + color + "m");
                current = color;
            }
            run += glyph(art[c]);
        }
        out.text(run);
        out.endRow();
    }
    out.moveTo(23, 1);
    out.sequence("\x1b[0m");
    out.finish();
}

void plainTitle() {
    const std::string indent(7, ' ');
    displayLine(" ");
    displayLine(indent + "\xd5" + std::string(BOX_INNER, '\xcd') + "\xb8");
    for (const char* credit : site::TITLE_CREDITS)
        displayLine(indent + "\xb3" + centred(credit, BOX_INNER) + "\xb3");
    displayLine(indent + "\xd4" + std::string(BOX_INNER, '\xcd') + "\xbe");
    displayLine(" ");
    const std::string pictureIndent(PICTURE_LEFT - 1, ' ');
    for (const char* art : PICTURE) displayLine(pictureIndent + plainRow(art));
}

}  // namespace

void showTitleScreen() {
    velmar::setProgramName("Quorla v1.4");
    if (velmar::caller().graphics)
        ansiTitle();
    else
        plainTitle();
    velmar::pressEnter();
}
