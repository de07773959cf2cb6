#pragma once

#include <cstdint>

#include "state/users_fields.h"
#include "state/session_state.h"

void readUserRecord(UserRecord& buffer, std::uint16_t recordNumber);
void loadCallerRecord();
void saveCallerRecord();
void startNewDay();
