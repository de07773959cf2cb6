// The door's configuration file: the toolkit's line, then pairs of subject code and
// title. At most 50 subjects are kept; further pairs are read and ignored.
#include "door/door.h"
#include "door/tutorials.h"
#include "velmar/door.h"
#include "velmar/files.h"

namespace {
constexpr int TOOLKIT_LINE_WIDTH = 70;
constexpr int CODE_WIDTH = 4;
constexpr int TITLE_WIDTH = 70;
}  // namespace

void loadTutorialConfig() {
    velmar::TextFile f(velmar::configFile());
    f.readLine(TOOLKIT_LINE_WIDTH);
    doorState.tutorialCount = 0;
    while (!f.atEnd()) {
        std::string code = f.readLine(CODE_WIDTH);
        std::string title = f.readLine(TITLE_WIDTH);
        if (doorState.tutorialCount >= static_cast<std::int16_t>(TUTORIAL_CAPACITY)) continue;
        ++doorState.tutorialCount;
        doorState.tutorials[doorState.tutorialCount].subjectCode = std::move(code);
        doorState.tutorials[doorState.tutorialCount].subjectTitle = std::move(title);
    }
}
