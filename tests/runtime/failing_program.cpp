// A host program for the tests that fails on purpose, on the host's own machine, as vort
// would: failing_program illegal|unprintable|break|end
#include <csignal>
#include <cstdio>
#include <string_view>

#include "machine/host/host_config.h"
#include "machine/services/break_signal.h"
#include "runtime/break_check.h"
#include "runtime/console.h"
#include "runtime/run_time_error.h"
#include "runtime/text.h"

namespace {

// CharText takes a character code, and 300 does not fit in one byte, so the call fails before it
// gives any text.
void IllegalCall() { runtime::CharText(300); }
void Unprintable() { runtime::RaiseError(200); }
// Raises SIGINT in its own process, then runs the check that has to notice it. The last line
// prints only if CheckBreak returns, so its text in the output would show that the break was
// missed.
void CtrlC() {
  std::raise(SIGINT);
  runtime::CheckBreak();
  runtime::PrintLine("not ended");
}
void End() { runtime::PrintLine("done"); }

struct Mode {
  std::string_view name;
  void (*program)();
};

constexpr Mode kModes[] = {
    {"illegal", IllegalCall}, {"unprintable", Unprintable}, {"break", CtrlC}, {"end", End}};

// The lambda in main captures nothing, so the chosen program reaches it through this pointer. It
// stays null when the argument count is wrong or no mode has the name.
void (*g_program)() = nullptr;

}  // namespace

int main(int argc, char** argv) {
  for (const Mode& mode : kModes)
    if (argc == 2 && mode.name == argv[1]) g_program = mode.program;
  if (g_program == nullptr) {
    std::fprintf(stderr, "usage: failing_program illegal|unprintable|break|end\n");
    return 2;
  }
  // Has to stand before the program runs: without a handler, SIGINT's default action would kill
  // the process inside std::raise, before CheckBreak is reached.
  const machine::BreakSignalScope break_signal;
  machine::Machine machine(machine::HostConfig(argc, argv));
  return machine::RunProgram(machine, [] { runtime::RunMainProgram(g_program); });
}
