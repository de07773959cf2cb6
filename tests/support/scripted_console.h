// A sysop's terminal for tests: its one key (F1) arrives on a given poll, and it
// counts its polls and redraws.
#pragma once

#include "platform/host/console/console.h"
#include "platform/machine/keyboard.h"

class ScriptedConsole : public platform::ConsoleBackend {
public:
    static constexpr std::uint8_t F1_SCAN = 0x3B;
    struct Counters {
        int polls = 0;
        int presents = 0;
    };
    ScriptedConsole(Counters& counters, int keyOnPoll) : counters_(counters), keyOnPoll_(keyOnPoll) {}
    void present(const platform::ScreenModel&) override { ++counters_.presents; }
    void pollInput(platform::KeyboardBuffer& keys) override {
        if (++counters_.polls == keyOnPoll_) keys.push(0, F1_SCAN);
    }

private:
    Counters& counters_;
    int keyOnPoll_;
};
