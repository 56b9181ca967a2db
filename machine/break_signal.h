// Break (Ctrl-C) on the host is SIGINT. While a BreakSignalScope lives, the signal does not
// stop the process: a handler records it, and the machine reports it as a typed Ctrl-C that
// the programs running inside it notice at their own safe points. Host programs that the
// machine starts get the default action back at exec, so such a command is stopped by it.
#pragma once

#include <cstdint>
#include <memory>

namespace machine {

// The exit status of a run that ends because of a Break: the status a shell shows for a
// program that SIGINT stopped (128 + 2), so scripts see the run as interrupted.
inline constexpr uint8_t kBreakExitStatus = 130;

class BreakSignalScope {
 public:
  BreakSignalScope();   // installs the recording handler
  ~BreakSignalScope();  // puts the previous action back
  BreakSignalScope(const BreakSignalScope&) = delete;
  BreakSignalScope& operator=(const BreakSignalScope&) = delete;

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

// Whether SIGINT arrived since the last call; clears the record.
bool TakeBreakSignal();
// Whether SIGINT arrived and was not taken yet; leaves the record.
bool BreakSignalled();

}  // namespace machine
