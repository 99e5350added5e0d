// Whether a thread left to end on its own may still run: the process then
// ends without running static destructors under it.
#pragma once

namespace tarnwick::platform::posix {

bool DetachedThreadsMayRun() noexcept;

}  // namespace tarnwick::platform::posix
