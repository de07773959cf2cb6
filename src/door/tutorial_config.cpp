// The door's configuration file: the toolkit's line, then pairs of subject code and
// title. At most 50 subjects are kept; further pairs are read and ignored.
#include "door/door.h"
#include "files/text_file.h"
#include "platform/dos/text_rec.h"
#include "state/session_state.h"

void loadTutorialConfig() {
    platform::TextRec f;
    assignFile(f, g.session.configFileName);
    platform::reset(f);
    PString<70> toolkitLine;
    readLine(f, toolkitLine);
    g.door.tutorialCount = 0;
    while (!platform::eof(f)) {
        PString<4> code;
        PString<70> title;
        readLine(f, code);
        readLine(f, title);
        if (g.door.tutorialCount >= static_cast<std::int16_t>(TUTORIAL_CAPACITY)) continue;
        ++g.door.tutorialCount;
        g.door.tutorials[g.door.tutorialCount].subjectCode = code;
        g.door.tutorials[g.door.tutorialCount].subjectTitle = title;
    }
    platform::close(f);
}
