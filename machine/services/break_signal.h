// Break (Ctrl-C) on the host is SIGINT; SIGTERM (a service manager stopping the run), SIGHUP
// (its terminal closed) and SIGQUIT ask the same: stop at the next safe point. While a
// BreakSignalScope lives, none of them stops the process: a handler records it, and the
// machine reports it as a typed Ctrl-C that the programs running inside it notice at their
// own safe points. Host programs that the machine starts get the default actions back at
// exec, so such a command is stopped by them. SIGPIPE (standard output into a pipe whose
// reader is gone, as after `vort | head`) is caught too, and does nothing: the write fails,
// as a write to a full disk does, and the run goes on.
#pragma once

#include <cstdint>
#include <memory>

namespace machine {

// The exit code of a program that a Break ended: the status a shell shows for a program
// that SIGINT stopped (128 + 2).
inline constexpr uint8_t kBreakExitStatus = 130;

class BreakSignalScope {
 public:
  BreakSignalScope();   // installs the recording handlers
  ~BreakSignalScope();  // puts the previous actions back
  BreakSignalScope(const BreakSignalScope&) = delete;
  BreakSignalScope& operator=(const BreakSignalScope&) = delete;

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

// Whether one of the signals arrived since the last call; clears the record.
bool TakeBreakSignal();
// Whether one arrived and was not taken yet; leaves the record.
bool BreakSignalled();
// The status that a run which a Break ended exits with, so that scripts see what stopped
// it: 128 and the number of the last signal that asked for the Break (130 for SIGINT, and
// for a Ctrl-C that came otherwise).
uint8_t BreakExitStatus();

}  // namespace machine
