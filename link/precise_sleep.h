#pragma once

#include <chrono>

namespace koravin {

// Sleeps the calling thread until the steady clock reaches the deadline, as exactly as the
// system lets it: the real sleep behind Wait and WaitFrom (wait.h), one file per system.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

} // namespace koravin
