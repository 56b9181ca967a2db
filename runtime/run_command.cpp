#include "runtime/run_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/console.h"
#include "runtime/run_time_error.h"
#include "runtime/startup.h"

namespace runtime {
namespace {

constexpr std::string_view kComspec = "COMSPEC";
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";
constexpr std::string_view kRunSwitch = "/C ";

uint8_t g_last_exit_code = 0;
bool g_last_wrote_error_output = false;
bool g_last_ran_host_program = false;

// Length byte, the text, CR.
std::vector<uint8_t> TailOf(std::string_view text) {
  std::vector<uint8_t> tail(text.size() + 2);
  tail.front() = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), tail.begin() + 1);
  tail.back() = 0x0D;
  return tail;
}

// "/C " and the command; nothing for an empty command.
std::vector<uint8_t> InterpreterTail(const Text& command) {
  if (command.empty()) return TailOf("");
  return TailOf(std::string(kRunSwitch) + command.bytes());
}

// Runs what `load` loads with the machine handed back to the system for its time, and keeps
// its exit code; the load's error.
template <typename Load>
machine::ErrorCode RunHandedBack(const Load& load) {
  const uint64_t error_bytes = machine::Dos().StandardErrorBytes();
  const uint64_t host_programs = machine::Dos().HostProgramsStarted();
  HandMachineBack();
  const machine::ErrorCode load_error = load();
  TakeMachineBack();
  g_last_wrote_error_output = machine::Dos().StandardErrorBytes() != error_bytes;
  g_last_ran_host_program = machine::Dos().HostProgramsStarted() != host_programs;
  ResyncConsole();  // output goes on wherever the program left the cursor
  if (load_error == machine::dos_error::kNone)
    g_last_exit_code = static_cast<uint8_t>(machine::Dos().ChildExitCode() & 0xFF);
  return load_error;
}

// The rest of the first entry that starts with "COMSPEC=" exactly, else \COMMAND.COM; as a
// path with its NUL.
std::string InterpreterPath() {
  const auto comspec = machine::Dos().EnvironmentValue(kComspec);
  return std::string(comspec ? *comspec : kDefaultInterpreter);
}

}  // namespace

void RunCommand(const Text& command) {
  const machine::CallSite site(__builtin_return_address(0));
  if (command.size() > kMaxCommandLength) RaiseError(error::kIllegalFunctionCall);
  const std::vector<uint8_t> tail = InterpreterTail(command);
  const std::string path = InterpreterPath();
  const machine::ErrorCode load_error =
      RunHandedBack([&] { return machine::Dos().Exec(path.c_str(), tail); });
  if (load_error == machine::dos_error::kInsufficientMemory) RaiseError(error::kOutOfMemory);
  if (load_error != machine::dos_error::kNone) RaiseError(error::kIllegalFunctionCall);
}

bool RunOwnProgram(const Text& name, const Text& arguments) {
  const machine::CallSite site(__builtin_return_address(0));
  const machine::OwnProgram* program = machine::Dos().FindOwnProgram(name.bytes());
  if (program == nullptr || arguments.size() + 1 > kMaxCommandLength + 2) return false;
  const std::vector<uint8_t> tail = TailOf(" " + arguments.bytes());
  return RunHandedBack([&] { return machine::Dos().ExecOwn(*program, tail); }) ==
         machine::dos_error::kNone;
}

uint8_t LastCommandExitCode() { return g_last_exit_code; }

bool LastCommandWroteErrorOutput() { return g_last_wrote_error_output; }

bool LastCommandRanHostProgram() { return g_last_ran_host_program; }

}  // namespace runtime
