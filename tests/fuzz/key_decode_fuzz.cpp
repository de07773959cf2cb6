// The sysop's terminal keys: the fuzzed bytes are what getch() hands the decoder
// (bytes, ncurses key codes) and the time that passes between them. The first byte
// picks the terminal family. Every key that comes out is one the PC keyboard has
// (a pair of the key or sequence tables, or a PC character from UTF-8), one input
// completes at most two keys and a timeout at most one, a look at the timeout
// before it is due changes nothing, and a prefix is ended once it is.
//
// The decoder takes one getch() result at a time; how the console reads them in
// blocks is not its concern, so there is no block-against-byte comparison here.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/console/key_decode.h"
#include "platform/host/cp437.h"

// After the toolkit's headers: curses' key codes are macros that would rename theirs.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

using platform::KeyDecoder;
using platform::KeyDialect;
using platform::KeyEvent;

using Pair = std::pair<int, int>;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

Pair pairOf(KeyEvent k) { return {k.ch, k.scan}; }

// Every pair the decoder may hand out: each key of the table with its modifiers,
// each sequence's key.
const std::set<Pair>& keyboardPairs() {
    static const std::set<Pair> pairs = [] {
        std::set<Pair> s;
        for (const platform::KeyRow& r : platform::keyTable())
            for (KeyEvent k : {r.plain, r.shift, r.ctrl, r.alt})
                if (k.ch != 0 || k.scan != 0) s.insert(pairOf(k));
        for (const platform::SequenceRow& r : platform::sequenceTable()) s.insert(pairOf(r.key));
        return s;
    }();
    return pairs;
}

constexpr char32_t LAST_ASCII = 0x7F;

// A PC character whose glyph is no ASCII character: what its UTF-8 decodes as
// (a control code among them, as the glyph shows it: U+266A is 0Dh).
bool typedAsUtf8(std::uint8_t ch) { return ch != 0 && platform::cp437ToUnicode(ch) > LAST_ASCII; }

void requireKeyboardKey(KeyEvent k) {
    // A PC character from UTF-8 has no scan code, as one typed as an Alt-number.
    if (k.scan == 0 && typedAsUtf8(k.ch)) return;
    if (keyboardPairs().count(pairOf(k)) == 1) return;
    std::fprintf(stderr, "key decoder: %02X/%02X is a key the PC keyboard does not have\n", k.ch, k.scan);
    std::abort();
}

// Steps, each an op byte and what it needs.
enum Op {
    BYTE,        // one byte as getch() gives it
    CURSES_KEY,  // an ncurses key code, two bytes above KEY_MIN
    PAUSE,       // time passes: a byte of milliseconds
    CHARACTER,   // a PC character typed as its UTF-8, with nothing pending
    OPS
};
constexpr std::int64_t MICROS_PER_MS = 1000;
constexpr int CURSES_CODES = KEY_MAX - KEY_MIN + 1;

// The two decoders: `main` as the console drives it, `peeked` also asked to expire
// before every input, at a time it is not due.
struct Twins {
    explicit Twins(KeyDialect d) : main(d), peeked(d) {}
    KeyDecoder main, peeked;
    std::vector<Pair> mainKeys, peekedKeys;
    std::int64_t now = 1'000'000;

    void take(const KeyDecoder::Keys& keys, std::vector<Pair>& into) {
        for (KeyEvent k : keys) {
            requireKeyboardKey(k);
            into.push_back(pairOf(k));
        }
    }
    void feed(int input) {
        if (peeked.pending() && now < peeked.expiresAt())
            require(peeked.expire(now).count == 0, "a timeout that was not due ended a key");
        const KeyDecoder::Keys a = main.feed(input, now);
        const KeyDecoder::Keys b = peeked.feed(input, now);
        require(a.count >= 0 && a.count <= 2, "one input completed more than two keys");
        take(a, mainKeys);
        take(b, peekedKeys);
    }
    void pause(std::int64_t micros) {
        now += micros;
        for (KeyDecoder* d : {&main, &peeked}) {
            const bool due = d->pending() && now >= d->expiresAt();
            const KeyDecoder::Keys keys = d->expire(now);
            require(keys.count <= 1, "a timeout completed more than one key");
            take(keys, d == &main ? mainKeys : peekedKeys);
            if (due) require(!d->pending(), "a prefix outlived its timeout");
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    constexpr KeyDialect DIALECTS[] = {KeyDialect::Xterm, KeyDialect::Rxvt, KeyDialect::Linux};
    Twins t(DIALECTS[in.take() % 3]);
    while (in.left() > 0) {
        switch (in.take() % OPS) {
        case BYTE:
            t.feed(in.take());
            break;
        case CURSES_KEY: {
            const int high = in.take();
            t.feed(KEY_MIN + (high << 8 | in.take()) % CURSES_CODES);
            break;
        }
        case PAUSE:
            t.pause(in.take() * MICROS_PER_MS);
            break;
        case CHARACTER: {
            const std::uint8_t pc = in.take();
            if (!typedAsUtf8(pc) || t.main.pending()) break;
            const std::size_t before = t.mainKeys.size();
            for (unsigned char b : platform::cp437ToUtf8(pc)) t.feed(b);
            require(t.mainKeys.size() == before + 1 && t.mainKeys.back() == Pair{pc, 0},
                    "a PC character typed in UTF-8 did not come out as itself");
            break;
        }
        }
    }
    t.pause(KeyDecoder::ESC_TIMEOUT_MICROS);
    require(!t.main.pending() && !t.peeked.pending(), "a prefix held after its timeout");
    require(t.mainKeys == t.peekedKeys, "a look at a timeout not due changed the keys");
    return 0;
}
