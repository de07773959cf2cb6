#include "velmar/version.h"

#define VELMAR_TEXT_OF(x) #x
#define VELMAR_NUMBER_TEXT(x) VELMAR_TEXT_OF(x)

namespace velmar {

const char* version() {
    return VELMAR_NUMBER_TEXT(VELMAR_VERSION_MAJOR) "." VELMAR_NUMBER_TEXT(VELMAR_VERSION_MINOR) "." VELMAR_NUMBER_TEXT(
        VELMAR_VERSION_PATCH);
}

}  // namespace velmar
