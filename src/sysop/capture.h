#pragma once

void startCapture();
void stopCapture();
