// What the POSIX backend learns at process start and keeps for the run.
#pragma once

namespace tarnwick::platform::posix {

// True for a standard descriptor (0, 1, 2) that was closed when the process
// started. Its number is held by /dev/null so that no file the program opens
// takes it, but it stays unusable for the whole run.
bool WasClosedAtStart(int descriptor);

}  // namespace tarnwick::platform::posix
