// Every write() of the test program observed: the tests link with write() wrapped
// (-Wl,--wrap=write), so each call, signal handlers' included, passes through here.
#pragma once

namespace platform {

// Called with the descriptor before and after each write(), wherever that runs. None at
// first; null stops it.
using WriteObserver = void (*)(int fd);
void observe_writes(WriteObserver observer);

}  // namespace platform
