#include "platform/host/console/tty_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/cp437.h"
#include "platform/host/host.h"
#include "platform/host/idle.h"
#include "platform/host/standard_error.h"
#include "platform/machine/keyboard.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace platform {

namespace {

// The attribute byte: foreground in the low nibble (bit 3 bright), background in
// bits 4-6, bit 7 blink.
constexpr std::uint8_t ATTR_FOREGROUND = 0x07;
constexpr std::uint8_t ATTR_BRIGHT = 0x08;
constexpr std::uint8_t ATTR_BACKGROUND = 0x70;
constexpr int ATTR_BACKGROUND_SHIFT = 4;
constexpr std::uint8_t ATTR_BLINK = 0x80;

// The PC numbers its colours blue-green-red, curses red-green-blue.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr short CURSES_BRIGHT = 8;

constexpr int BACKGROUNDS = 8;
// Pair 0 cannot be changed and is white on black, the PC's normal attribute; the
// other combinations of foreground and background number from 1.
constexpr int NORMAL_COMBINATION = 7 * BACKGROUNDS + 0;
short pairFor(int foreground, int background) {
    const int combination = foreground * BACKGROUNDS + background;
    if (combination == NORMAL_COMBINATION) return 0;
    return static_cast<short>(combination < NORMAL_COMBINATION ? combination + 1 : combination);
}

constexpr int MAX_INPUTS_PER_POLL = 512;

TtyConsole* activeConsole = nullptr;
// However the process ends, the terminal is given back in a usable state.
void closeActiveConsole() {
    if (activeConsole) activeConsole->close();
}

// The cells are Unicode glyphs; a terminal left in the C locale is taken to be
// UTF-8, as nearly every terminal is.
void selectUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Greedy word wrap into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The device behind a descriptor. A terminal goes by the number of the terminal
// itself (TIOCGDEV): /dev/tty and a pty's master then count as the terminal they
// reach. Anything else goes by its device number or its file.
struct DeviceIdentity {
    bool character = false;
    dev_t device = 0;  // the character device's number, else the file system's
    ino_t inode = 0;   // 0 for a character device
    bool operator==(const DeviceIdentity&) const = default;
};

std::optional<DeviceIdentity> deviceIdentity(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    if (!S_ISCHR(st.st_mode)) return DeviceIdentity{false, st.st_dev, st.st_ino};
    unsigned int number = 0;  // encoded as st_rdev is
    if (::ioctl(fd, TIOCGDEV, &number) == 0) return DeviceIdentity{true, static_cast<dev_t>(number), 0};
    return DeviceIdentity{true, st.st_rdev, 0};
}

// The first of `callerDescriptors` on the same device as fd, or -1.
int callerDescriptorOn(int fd, const std::vector<int>& callerDescriptors) {
    const auto identity = deviceIdentity(fd);
    if (!identity) return -1;
    for (int caller : callerDescriptors)
        if (deviceIdentity(caller) == identity) return caller;
    return -1;
}

// A terminal's own name for the sysop: the first of the descriptors' names that is
// not an alias (/dev/tty, a pty's master), else `fallback`.
std::string deviceName(std::initializer_list<int> fds, const std::string& fallback) {
    char name[256];
    for (int fd : fds) {
        if (::ttyname_r(fd, name, sizeof name) != 0) continue;
        const std::string_view text(name);
        if (text != "/dev/tty" && !text.ends_with("ptmx")) return name;
    }
    return fallback;
}

}  // namespace

CellColours cellColours(std::uint8_t attr, bool sixteenColours) {
    CellColours c;
    const bool bright = attr & ATTR_BRIGHT;
    c.foreground = PC_TO_CURSES[attr & ATTR_FOREGROUND];
    c.background = PC_TO_CURSES[(attr & ATTR_BACKGROUND) >> ATTR_BACKGROUND_SHIFT];
    if (bright && sixteenColours)
        c.foreground += CURSES_BRIGHT;
    else
        c.bold = bright;
    c.blink = attr & ATTR_BLINK;
    return c;
}

std::string terminalTooSmallText(int columns, int rows) {
    return "Quorla needs a terminal of at least " + std::to_string(SCREEN_COLUMNS) + "x" +
           std::to_string(SCREEN_ROWS) + "; this one is " + std::to_string(columns) + "x" +
           std::to_string(rows) + ".";
}

std::unique_ptr<TtyConsole> TtyConsole::open(int inFd, int outFd, std::string& error) {
    if (activeConsole) {
        error = "the terminal is already in use";
        return nullptr;
    }
    if (!::isatty(inFd) || !::isatty(outFd)) {
        error = "not a terminal";
        return nullptr;
    }
    std::unique_ptr<TtyConsole> console(new TtyConsole());
    const int inDup = duplicate(inFd);
    const int outDup = duplicate(outFd);
    console->in_ = inDup >= 0 ? ::fdopen(inDup, "r") : nullptr;
    console->out_ = outDup >= 0 ? ::fdopen(outDup, "w") : nullptr;
    if (!console->in_ || !console->out_) {
        error = std::strerror(errno);
        if (!console->in_ && inDup >= 0) ::close(inDup);
        if (!console->out_ && outDup >= 0) ::close(outDup);
        return nullptr;  // the destructor closes what was opened
    }

    selectUtf8Locale();
    console->terminal_ = newterm(nullptr, console->out_, console->in_);
    if (!console->terminal_) {
        const char* type = std::getenv("TERM");
        error = std::string("terminal type \"") + (type ? type : "") + "\" is not known";
        return nullptr;
    }
    activeConsole = console.get();
    atProcessEnd(closeActiveConsole);
    // Standard error on this same terminal is painted over from now on.
    const auto drawnOn = deviceIdentity(outFd);
    console->coversStandardError_ = ::isatty(STDERR_FILENO) && drawnOn && deviceIdentity(STDERR_FILENO) == drawnOn;
    if (console->coversStandardError_) coverStandardError();
    const char* term = std::getenv("TERM");  // what newterm read the entry for
    console->decoder_ = KeyDecoder(keyDialectFor(term ? term : ""));
    console->inputFd_ = ::fileno(console->in_);
    console->configureTerminal();
    console->watchInput(true);
    addPollSource(*console);
    return console;
}

std::unique_ptr<TtyConsole> TtyConsole::openSysopTerminal(const std::string& device, bool avoidStdio,
                                                       const std::vector<int>& callerDescriptors,
                                                       std::string& error, Refusal& refusal) {
    refusal = Refusal::None;
    int inFd = STDIN_FILENO, outFd = STDOUT_FILENO;
    int ownFd = -1;  // a terminal opened here; the console keeps duplicates
    std::string name = "the door's stdin";
    if (!device.empty() || avoidStdio || !::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        name = device.empty() ? "/dev/tty" : device;
        // Without waiting: a serial port named by mistake would wait for its carrier.
        ownFd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (ownFd >= 0) ::fcntl(ownFd, F_SETFL, ::fcntl(ownFd, F_GETFL) & ~O_NONBLOCK);
        if (ownFd < 0) {
            error = device.empty() ? name + ": " + std::strerror(errno) : std::strerror(errno);
            refusal = Refusal::Unusable;
            return nullptr;
        }
        inFd = outFd = ownFd;
    }
    std::unique_ptr<TtyConsole> console;
    int terminalFd = inFd;
    int callerFd = callerDescriptorOn(inFd, callerDescriptors);
    if (callerFd < 0 && outFd != inFd) callerFd = callerDescriptorOn(terminalFd = outFd, callerDescriptors);
    if (callerFd >= 0) {
        error = deviceName({terminalFd, callerFd}, name);
        refusal = Refusal::CarriesCaller;
    } else {
        console = open(inFd, outFd, error);
        if (!console) refusal = Refusal::Unusable;
    }
    if (ownFd >= 0) ::close(ownFd);
    return console;
}

void TtyConsole::configureTerminal() {
    set_term(terminal_);
    raw();
    noecho();
    nonl();  // Enter reads as CR, as on the PC
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    idlok(stdscr, TRUE);  // lets a scrolled screen be drawn by scrolling the terminal
    set_escdelay(ESC_DELAY_MS);
    curs_set(1);

    bool sixteen = false;
    bool colour = false;
    if (has_colors() && start_color() == OK) {
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        sixteen = COLORS >= 16 && COLOR_PAIRS >= 16 * BACKGROUNDS;
        colour = sixteen || (COLORS >= 8 && COLOR_PAIRS >= 8 * BACKGROUNDS);
    }
    if (colour) {
        const int foregrounds = sixteen ? 16 : 8;
        for (int fg = 0; fg < foregrounds; ++fg) {
            for (int bg = 0; bg < BACKGROUNDS; ++bg) {
                const short pair = pairFor(fg, bg);
                if (pair == 0) continue;
                const CellColours c = cellColours(static_cast<std::uint8_t>(fg | bg << ATTR_BACKGROUND_SHIFT), sixteen);
                init_pair(pair, c.foreground, c.background);
            }
        }
    }
    for (int a = 0; a < 256; ++a) {
        const auto attr = static_cast<std::uint8_t>(a);
        const CellColours c = cellColours(attr, sixteen);
        Style& s = styles_[a];
        s.attrs = (c.bold ? A_BOLD : 0) | (c.blink ? A_BLINK : 0);
        if (colour) {
            const int fg = attr & (sixteen ? (ATTR_FOREGROUND | ATTR_BRIGHT) : ATTR_FOREGROUND);
            s.pair = pairFor(fg, (attr & ATTR_BACKGROUND) >> ATTR_BACKGROUND_SHIFT);
        } else if (attr & ATTR_BACKGROUND) {
            s.attrs |= A_REVERSE;  // no colours: a lit background shows reversed
        }
    }
}

TtyConsole::~TtyConsole() {
    close();
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
}

void TtyConsole::close() {
    if (!terminal_) return;
    watchInput(false);
    removePollSource(*this);
    set_term(terminal_);
    if (!suspended_) endwin();
    delscreen(terminal_);
    terminal_ = nullptr;
    if (activeConsole == this) activeConsole = nullptr;
    // The terminal is the shell's again: the lines said under the screen, once more.
    if (coversStandardError_) uncoverStandardError();
    coversStandardError_ = false;
}

void TtyConsole::prepareWait(Watches& watches) {
    if (terminal_ && !suspended_) handOver(keyboard());
    // What the door drew before it sleeps is shown before it sleeps, or as soon as
    // the interval allows.
    presentDue_ = NO_WAKE;
    if (terminal_ && !suspended_ && !lost_ && screenChanged()) {
        const std::int64_t now = clock().nowMicros();
        if (now - lastPresent_ >= PRESENT_INTERVAL_MICROS || now < lastPresent_) {
            lastPresent_ = now;
            presentScreen();
        } else {
            presentDue_ = lastPresent_ + PRESENT_INTERVAL_MICROS;
        }
    }
    // While keys are held back the terminal is not read, so its input would end
    // every wait at once; the door taking a key makes room, not the terminal.
    if (watchingInput_ && held_.empty()) watches[0] = {inputFd_, POLLIN};
}

std::int64_t TtyConsole::wakeBy(std::int64_t now) {
    if (!terminal_ || suspended_ || lost_) return NO_WAKE;
    std::int64_t due = std::min(presentDue_, now + LOOK_INTERVAL_MICROS);
    if (decoder_.pending()) due = std::min(due, decoder_.expiresAt());
    return due;
}

void TtyConsole::waitEnded(const Watches& watches) {
    const short revents = watches[0].revents;
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal went away; the door goes on without it.
        lost_ = true;
        watchInput(false);
        return;
    }
    lastEmptyLook_ = -1;
    if (revents) pollInput(keyboard());
}

void TtyConsole::afterRelease() {
    if (!terminal_ || suspended_ || lost_) return;
    // Keys are read here too: a pending ESC times out, and a resize is only noticed
    // by reading.
    lastEmptyLook_ = -1;
    pollInput(keyboard());
    const std::int64_t now = clock().nowMicros();
    if (now - lastPresent_ < PRESENT_INTERVAL_MICROS && now >= lastPresent_) return;
    lastPresent_ = now;
    presentScreen();
}

bool TtyConsole::tooSmall() const {
    return terminal_ && (getmaxy(stdscr) < SCREEN_ROWS || getmaxx(stdscr) < SCREEN_COLUMNS);
}

void TtyConsole::drawCell(int row, int col, Cell cell) {
    const Style& s = styles_[cell.attr];
    const wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, glyph, static_cast<attr_t>(s.attrs), s.pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

void TtyConsole::showTooSmall(int rows, int columns) {
    shownValid_ = false;
    if (rows == smallRows_ && columns == smallColumns_) return;
    smallRows_ = rows;
    smallColumns_ = columns;
    werase(stdscr);
    int y = 0;
    for (const std::string& line : wrap(terminalTooSmallText(columns, rows), columns)) {
        if (y >= rows) break;
        mvwaddnstr(stdscr, y++, 0, line.c_str(), columns);
    }
    wrefresh(stdscr);
}

void TtyConsole::present(const ScreenModel& screen) {
    if (!terminal_ || suspended_ || lost_) return;
    const int rows = getmaxy(stdscr), columns = getmaxx(stdscr);
    if (rows < SCREEN_ROWS || columns < SCREEN_COLUMNS) {
        showTooSmall(rows, columns);
        return;
    }
    if (!shownValid_) {
        werase(stdscr);  // the too-small text, or what lies beyond 80x25
        smallRows_ = smallColumns_ = -1;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const Cell cell = screen.at(r, c);
            if (shownValid_ && cell == shown_[r][c]) continue;
            drawCell(r, c, cell);
            shown_[r][c] = cell;
        }
    }
    shownValid_ = true;
    wmove(stdscr, screen.cursorRow(), screen.cursorCol());
    wrefresh(stdscr);
}

// The terminal's contents are unknown (resized, or back from the shell): clear it
// and draw every cell again.
void TtyConsole::redrawAll() {
    shownValid_ = false;
    smallRows_ = smallColumns_ = -1;
    clearok(curscr, TRUE);
    present(platform::screen());
}

void TtyConsole::hold(const KeyDecoder::Keys& keys) {
    for (KeyEvent k : keys) held_.push_back(k);
}

void TtyConsole::handOver(KeyboardBuffer& keys) {
    while (!held_.empty() && keys.size() < KeyboardBuffer::CAPACITY) {
        keys.push(held_.front().ch, held_.front().scan);
        held_.pop_front();
    }
}

void TtyConsole::pollInput(KeyboardBuffer& keys) {
    if (!terminal_ || suspended_) return;
    handOver(keys);  // what waited goes first
    if (lost_) return;
    const std::int64_t look = steadyMicros();
    const bool read = lastEmptyLook_ < 0 || look - lastEmptyLook_ >= KEY_LOOK_INTERVAL_MICROS;
    // Asked before every line of a display: the time of day only when a key may come
    // or an ESC may be due to end.
    if (!read && !decoder_.pending()) return;
    const std::int64_t now = clock().nowMicros();
    // One input completes at most two keys, so the hold stays within a key of its bound.
    for (int i = 0; read && i < MAX_INPUTS_PER_POLL && held_.size() < MAX_HELD_KEYS; ++i) {
        const int input = wgetch(stdscr);
        lastEmptyLook_ = input == ERR && i == 0 ? look : -1;
        if (input == ERR) break;
        if (input == KEY_RESIZE) {
            redrawAll();
            continue;
        }
        hold(decoder_.feed(input, now));
    }
    if (held_.size() < MAX_HELD_KEYS) hold(decoder_.expire(now));
    handOver(keys);
}

void TtyConsole::bell() {
    if (!terminal_ || suspended_ || lost_) return;
    beep();
}

void TtyConsole::suspend() {
    if (!terminal_ || suspended_) return;
    // The shell reads the terminal now; its keys are not ours.
    watchInput(false);
    decoder_.reset();
    endwin();
    suspended_ = true;
}

// On the terminal as the shell gets it (ncurses has let it go): the PC characters
// as the terminal shows them.
void TtyConsole::leaveNotice(std::string_view line) {
    if (!terminal_ || !suspended_ || lost_ || !out_) return;
    const std::string text = "\r\n" + cp437ToUtf8(line) + "\r\n";
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

ConsoleBackend::Handles TtyConsole::terminalHandles() const {
    if (!terminal_ || lost_ || !in_ || !out_) return {};
    return {::fileno(in_), ::fileno(out_)};
}

void TtyConsole::resume() {
    if (!terminal_ || !suspended_) return;
    suspended_ = false;
    watchInput(true);
    redrawAll();  // the first refresh after endwin puts the terminal back in our modes
}

}  // namespace platform
