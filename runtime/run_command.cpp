#include "runtime/run_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "machine/call_site.h"
#include "machine/machine.h"
#include "runtime/console.h"
#include "runtime/run_time_error.h"
#include "runtime/startup.h"

namespace runtime {
namespace {

constexpr std::string_view kComspec = "COMSPEC";
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";
constexpr std::string_view kRunSwitch = "/C ";

uint8_t g_last_exit_code = 0;

// Length byte (3 plus the command's length, 0 for an empty command), "/C ", the command, CR.
std::vector<uint8_t> InterpreterTail(const Text& command) {
  std::vector<uint8_t> tail{0};
  if (!command.empty()) {
    tail.insert(tail.end(), kRunSwitch.begin(), kRunSwitch.end());
    tail.insert(tail.end(), command.bytes().begin(), command.bytes().end());
    tail[0] = static_cast<uint8_t>(tail.size() - 1);
  }
  tail.push_back(0x0D);
  return tail;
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

  HandMachineBack();
  const machine::ErrorCode load_error = machine::Dos().Exec(path.c_str(), tail);
  TakeMachineBack();
  ResyncConsole();  // output goes on wherever the command left the cursor

  if (load_error == machine::dos_error::kInsufficientMemory) RaiseError(error::kOutOfMemory);
  if (load_error != machine::dos_error::kNone) RaiseError(error::kIllegalFunctionCall);
  g_last_exit_code = static_cast<uint8_t>(machine::Dos().ChildExitCode() & 0xFF);
}

bool RunOwnProgram(const Text& name, const Text& arguments) {
  const machine::CallSite site(__builtin_return_address(0));
  const std::string program_name(name.bytes().begin(), name.bytes().end());
  const machine::OwnProgram* program = machine::Dos().FindOwnProgram(program_name);
  if (program == nullptr || arguments.size() + 1 > kMaxCommandLength + 2) return false;
  std::vector<uint8_t> tail{static_cast<uint8_t>(arguments.size() + 1), ' '};
  tail.insert(tail.end(), arguments.bytes().begin(), arguments.bytes().end());
  tail.push_back(0x0D);

  HandMachineBack();
  const machine::ErrorCode load_error = machine::Dos().ExecOwn(*program, tail);
  TakeMachineBack();
  ResyncConsole();

  if (load_error != machine::dos_error::kNone) return false;
  g_last_exit_code = static_cast<uint8_t>(machine::Dos().ChildExitCode() & 0xFF);
  return true;
}

uint8_t LastCommandExitCode() { return g_last_exit_code; }

}  // namespace runtime
