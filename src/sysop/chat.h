#pragma once

void sysopChat();
