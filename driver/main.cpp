// vort: converts .ARC, .MD, .PAK and .ZOO archives into .ZIP archives, in place.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "driver/conversion_run.h"
#include "driver/host_words.h"
#include "driver/run_options.h"
#include "machine/host/host_config.h"
#include "machine/services/break_signal.h"
#include "machine/services/start_refusal.h"
#include "runtime/run_time_error.h"
#include "tools/own_programs.h"

namespace {

bool IsHostFile(std::string_view word) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(word, error));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  driver::RunOptions options;
  // A process that a machine started has one word, its command tail, and no options.
  if (!machine::StartedByMachine()) {
    driver::HostWords host = driver::ReadHostWords(words, IsHostFile);
    if (host.refusal) {
      std::fprintf(stderr, "vort: %s\n", host.refusal->c_str());
      return machine::kRefusedStatus;
    }
    if (host.answer) {
      std::fputs(host.answer->c_str(), stdout);
      return 0;
    }
    words = std::move(host.words);
    options = host.options;
  }
  try {
    const machine::BreakSignalScope break_signal;  // Ctrl-C ends the run at a safe point
    machine::MachineConfig config = machine::HostConfig(words);
    config.own_programs = tools::OwnPrograms();  // the interpreter and the archivers
    machine::Machine machine(std::move(config));
    machine.TakeHostWords();  // host paths in the words and VORT, the command line
    return machine::RunProgram(machine, [&options] {
      runtime::RunMainProgram([&options] { driver::ConversionRun(options); });
    });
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
