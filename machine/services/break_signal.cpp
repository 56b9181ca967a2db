/*
 * Turns the host's stop signals into a flag that can be polled. The scope's constructor installs
 * the handlers and keeps the old actions, which its destructor puts back. The recording handler
 * only stores to two lock-free atomics, and the free functions read them. Taking a Break clears
 * the flag but leaves the signal number, which the exit status still needs.
 */
#include "machine/services/break_signal.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

namespace machine {
namespace {

constexpr std::array<int, 4> kBreakSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr uint8_t kSignalStatusBase = 128;

std::atomic<bool> g_break_signalled{false};
std::atomic<int> g_last_signal{SIGINT};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free number");

void RecordBreak(int signal) {
  // The number goes in before the flag, so whoever sees the flag set finds the number already
  // there.
  g_last_signal.store(signal);
  g_break_signalled.store(true);
}

void IgnoreClosedPipe(int /*signal*/) {}

}  // namespace

struct BreakSignalScope::Previous {
  std::array<struct sigaction, kBreakSignals.size()> actions{};
  struct sigaction pipe = {};
};

BreakSignalScope::BreakSignalScope() : previous_(std::make_unique<Previous>()) {
  struct sigaction action = {};
  action.sa_handler = RecordBreak;
  sigemptyset(&action.sa_mask);
  // Holds back all four while one is handled, so that another cannot split its two stores on the
  // same thread.
  for (int signal : kBreakSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;  // a wait for a command or a read goes on after a Ctrl-C
  for (size_t i = 0; i < kBreakSignals.size(); ++i) {
    if (sigaction(kBreakSignals[i], &action, &previous_->actions[i]) != 0)
      throw std::runtime_error("cannot catch signal " + std::to_string(kBreakSignals[i]) + ": " +
                               std::strerror(errno));
  }
  // Caught rather than ignored, so that the programs that the machine starts get the
  // default action back at exec.
  struct sigaction pipe = {};
  pipe.sa_handler = IgnoreClosedPipe;
  sigemptyset(&pipe.sa_mask);
  pipe.sa_flags = SA_RESTART;
  if (sigaction(SIGPIPE, &pipe, &previous_->pipe) != 0)
    throw std::runtime_error(std::string("cannot catch SIGPIPE: ") + std::strerror(errno));
}

BreakSignalScope::~BreakSignalScope() {
  for (size_t i = 0; i < kBreakSignals.size(); ++i)
    sigaction(kBreakSignals[i], &previous_->actions[i], nullptr);
  sigaction(SIGPIPE, &previous_->pipe, nullptr);
}

// Reads and clears in one step: with a separate load and store, a signal arriving between them
// would be lost.
bool TakeBreakSignal() { return g_break_signalled.exchange(false); }

bool BreakSignalled() { return g_break_signalled.load(); }

uint8_t BreakExitStatus() { return static_cast<uint8_t>(kSignalStatusBase + g_last_signal.load()); }

}  // namespace machine
