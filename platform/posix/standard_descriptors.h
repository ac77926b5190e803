// Standard input, output and error held in a usable state for the whole run.
#pragma once

#include <csignal>

namespace platform {

// Standard input, output and error as the run needs them, from before anything is opened
// until the end: a closed one is held by /dev/null opened the wrong way round, so it stays
// unusable and no other file takes its number; SIGPIPE and SIGXFSZ are ignored, so that a
// reader going away or a file grown to its size limit (`ulimit -f`) is a failed write like any
// other (StandardStreams::output_lost) and the end sequence still runs.
class StandardDescriptors {
 public:
  StandardDescriptors();
  ~StandardDescriptors();
  StandardDescriptors(const StandardDescriptors&) = delete;
  StandardDescriptors& operator=(const StandardDescriptors&) = delete;

 private:
  struct sigaction saved_sigpipe_ {};
  struct sigaction saved_sigxfsz_ {};
};

}  // namespace platform
