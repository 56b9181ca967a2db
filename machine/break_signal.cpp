/*
 * Turns SIGINT into one process-wide flag: the scope saves the old action and installs a handler
 * that sets the flag, its destructor puts the old action back, and ordinary code polls the flag.
 */
#include "machine/break_signal.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

namespace machine {
namespace {

std::atomic<bool> g_break_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void RecordBreak(int /*signal*/) { g_break_signalled.store(true); }

}  // namespace

struct BreakSignalScope::Previous {
  struct sigaction action = {};
};

BreakSignalScope::BreakSignalScope() : previous_(std::make_unique<Previous>()) {
  struct sigaction action = {};
  action.sa_handler = RecordBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a wait for a command or a read goes on after a Ctrl-C
  if (sigaction(SIGINT, &action, &previous_->action) != 0)
    throw std::runtime_error(std::string("cannot catch SIGINT: ") + std::strerror(errno));
}

BreakSignalScope::~BreakSignalScope() { sigaction(SIGINT, &previous_->action, nullptr); }

// Reading and clearing are one atomic step, so a signal that lands between them is not lost;
// several signals before a take count as one.
bool TakeBreakSignal() { return g_break_signalled.exchange(false); }

bool BreakSignalled() { return g_break_signalled.load(); }

}  // namespace machine
