#pragma once

#include <cstdint>

#include "state/session_state.h"
#include "state/users_fields.h"

void readUserRecord(UserRecord& buffer, std::uint16_t recordNumber);
void loadCallerRecord();
void saveCallerRecord();
void startNewDay();
