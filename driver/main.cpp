// vort: converts .ARC, .MD, .PAK and .ZOO archives into .ZIP archives, in place.
#include <cstdio>
#include <exception>
#include <new>

#include "driver/conversion_run.h"
#include "driver/host_words.h"
#include "machine/break_signal.h"
#include "machine/host_config.h"
#include "machine/start_refusal.h"
#include "runtime/run_time_error.h"
#include "tools/own_programs.h"

int main(int argc, char** argv) {
  if (const auto answer = driver::AnswerToHostWords(argc, argv)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  try {
    const machine::BreakSignalScope break_signal;  // Ctrl-C ends the run at a safe point
    machine::MachineConfig config = machine::HostConfig(argc, argv);
    config.own_programs = tools::OwnPrograms();  // the interpreter and the archivers
    machine::Machine machine(std::move(config));
    machine.TakeHostWords();  // host paths in the words and VORT, the command line
    return machine::RunProgram(machine, [] { runtime::RunMainProgram(driver::ConversionRun); });
  } catch (const machine::StartRefusal& refusal) {
    std::fprintf(stderr, "vort: %s\n", refusal.what());
    return machine::kRefusedStatus;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vort: not enough memory\n");
    return 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vort: %s\n", failure.what());
    return 1;
  }
}
