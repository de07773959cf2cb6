// The door's own state: the subjects its configuration file lists, and the one
// being viewed. Tests reset it with the session's state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t TUTORIAL_CAPACITY = 50;

struct TutorialEntry {
    std::string subjectCode;   // up to 4 characters
    std::string subjectTitle;  // up to 70
};

struct DoorState {
    std::int16_t tutorialCount = 0;
    std::int16_t currentTutorial = 0;
    std::array<TutorialEntry, TUTORIAL_CAPACITY + 1> tutorials{};  // [1..50]
};

extern DoorState doorState;

void resetDoorState();
