#include "tools/interpreter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/host_config.h"
#include "machine/machine.h"
#include "machine/names/dos_name.h"
#include "machine/services/break_signal.h"
#include "tools/command_line.h"
#include "tools/program_output.h"
#include "tools/program_search.h"

namespace tools {
namespace {

constexpr uint8_t kFailure = 1;
constexpr const char* kBadCommand = "Bad command or file name";

void Say(std::string_view message) { WriteLine(kStandardOutput, message); }

std::string EnvironmentValue(std::string_view name) {
  return std::string(machine::Dos().EnvironmentValue(name).value_or(std::string_view()));
}

const char* RedirectionFailure(const Redirection& redirection) {
  return redirection.mode == Redirection::Mode::kRead ? "File not found" : "File creation error";
}

// Opens what a redirection names, as the interpreter's own handle: < reads, > makes the
// file afresh, >> writes at its end (making it when it is not there).
machine::ErrorCode OpenTarget(const Redirection& redirection, uint16_t& handle) {
  machine::Machine& dos = machine::Dos();
  const char* path = redirection.dos_path.c_str();
  switch (redirection.mode) {
    case Redirection::Mode::kRead:
      return dos.Open(path, machine::open_mode::kRead, handle);
    case Redirection::Mode::kWrite:
      return dos.Create(path, 0, handle);
    case Redirection::Mode::kAppend:
      break;
  }
  if (dos.Open(path, machine::open_mode::kWrite, handle) != machine::dos_error::kNone)
    return dos.Create(path, 0, handle);
  uint32_t end = 0;
  constexpr uint8_t kFromEnd = 2;
  return dos.Seek(handle, kFromEnd, 0, end);
}

// The interpreter's standard handles, redirected for one command as its program is to have
// them (the program inherits them), and put back as they were when this goes away.
class RedirectedHandles {
 public:
  RedirectedHandles() = default;
  RedirectedHandles(const RedirectedHandles&) = delete;
  RedirectedHandles& operator=(const RedirectedHandles&) = delete;
  ~RedirectedHandles() {
    machine::Machine& dos = machine::Dos();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->copy) {
        dos.ForceDuplicate(*it->copy, it->handle);
        dos.Close(*it->copy);
      } else {
        dos.Close(it->handle);
      }
    }
  }

  // The redirections in order; the first that cannot be opened gives its message.
  const char* Apply(const std::vector<Redirection>& redirections) {
    machine::Machine& dos = machine::Dos();
    for (const Redirection& redirection : redirections) {
      uint16_t target = 0;
      if (OpenTarget(redirection, target) != machine::dos_error::kNone)
        return RedirectionFailure(redirection);
      Saved saved{redirection.handle, std::nullopt};
      uint16_t copy = 0;
      const machine::ErrorCode kept = dos.Duplicate(redirection.handle, copy);
      if (kept == machine::dos_error::kNone) {
        saved.copy = copy;
      } else if (kept != machine::dos_error::kInvalidHandle) {  // open, but cannot be kept
        dos.Close(target);
        return RedirectionFailure(redirection);
      }
      saved_.push_back(saved);
      const machine::ErrorCode moved = dos.ForceDuplicate(target, redirection.handle);
      dos.Close(target);
      if (moved != machine::dos_error::kNone) return RedirectionFailure(redirection);
    }
    return nullptr;
  }

 private:
  struct Saved {
    uint16_t handle;
    std::optional<uint16_t> copy;  // what the handle was; none: it was closed
  };
  std::vector<Saved> saved_;
};

// Runs the program with the redirections in force; the message of what failed, or null.
const char* RunRedirected(const FoundProgram& program, const CommandLine& command) {
  machine::Machine& dos = machine::Dos();
  RedirectedHandles handles;
  if (const char* failure = handles.Apply(command.redirections)) return failure;
  const std::vector<uint8_t> tail = machine::CommandTailFromArgument(command.tail);
  const machine::ErrorCode error =
      program.own != nullptr ? dos.ExecOwn(*program.own, tail) : dos.ExecHost(program.host, tail);
  return error == machine::dos_error::kNone ? nullptr : kBadCommand;
}

std::string UpperTrimmed(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = line.find_last_not_of(" \t");
  return machine::UpperCase(line.substr(start, end - start + 1));
}

bool InputIsConsole() {
  uint16_t info = 0;
  return machine::Dos().GetDeviceInfo(0, info) == machine::dos_error::kNone &&
         (info & machine::device_info::kIsDevice) && (info & machine::device_info::kConsoleInput);
}

void ShowPrompt() {
  machine::Machine& dos = machine::Dos();
  std::array<uint8_t, 64> dir{};
  dos.GetCurrentDirectory(0, dir);
  const std::string prompt = std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":\\" +
                             reinterpret_cast<const char*>(dir.data()) + ">";
  uint16_t written = 0;
  dos.Write(kStandardOutput,
            std::span(reinterpret_cast<const uint8_t*>(prompt.data()), prompt.size()), written);
}

// A line of standard input without its line end; nothing at the end of the input.
std::optional<std::string> ReadLine() {
  std::string line;
  uint8_t byte = 0;
  uint16_t count = 0;
  while (machine::Dos().Read(0, std::span(&byte, 1), count) == machine::dos_error::kNone &&
         count == 1) {
    if (byte == '\n') return line;
    if (byte == 0x1A) break;  // Ctrl-Z ends the input
    if (byte != '\r') line += static_cast<char>(byte);
  }
  if (line.empty()) return std::nullopt;
  return line;
}

void ReadCommandLines() {
  const bool console = InputIsConsole();
  while (true) {
    machine::Dos().CheckBreak();  // between two commands
    if (console) ShowPrompt();
    const std::optional<std::string> line = ReadLine();
    if (!line || UpperTrimmed(*line) == "EXIT") return;
    RunCommandLine(*line);
  }
}

}  // namespace

uint8_t RunCommandLine(std::string_view line) {
  machine::Machine& dos = machine::Dos();
  const std::optional<CommandLine> command = ParseCommandLine(line);
  if (!command) {
    Say("Syntax error");
    return kFailure;
  }
  if (command->program.empty()) return 0;
  const auto program =
      FindProgram(command->program, dos.config().own_programs, EnvironmentValue("PATH"));
  const char* failure = program ? RunRedirected(*program, *command) : kBadCommand;
  if (failure != nullptr) {
    Say(failure);
    return kFailure;
  }
  // A program that a Ctrl-C ended ends the interpreter too. One that ended of its own accord
  // did its job, whatever was typed meanwhile: its exit code goes back, and the Ctrl-C waits
  // for the next safe point.
  const uint16_t ended = dos.ChildExitCode();
  if ((ended >> 8) == machine::termination::kBreak)
    throw machine::ProcessEnd{machine::kBreakExitStatus, machine::termination::kBreak};
  return static_cast<uint8_t>(ended & 0xFF);
}

void CommandInterpreter() {
  machine::Machine& dos = machine::Dos();
  const std::span<const uint8_t, 256> psp = dos.Psp();
  const size_t length = std::min<size_t>(psp[0x80], 0x7F);
  const std::string tail(psp.begin() + 0x81,
                         psp.begin() + 0x81 + static_cast<std::ptrdiff_t>(length));
  const size_t start = std::min(tail.find_first_not_of(" \t"), tail.size());
  const std::string_view text = std::string_view(tail).substr(start);
  if (text.size() >= 2 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c'))
    dos.EndProcess(RunCommandLine(text.substr(2)));
  ReadCommandLines();
}

}  // namespace tools
