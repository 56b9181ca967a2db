#include "tools/interpreter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/host_config.h"
#include "machine/machine.h"
#include "tools/command_line.h"
#include "tools/program_search.h"

namespace tools {
namespace {

constexpr uint8_t kFailure = 1;

void Say(std::string_view message) {
  const std::string line = std::string(message) + "\r\n";
  uint16_t written = 0;
  machine::Dos().Write(1, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()),
                       written);
}

std::string EnvironmentValue(std::string_view name) {
  return std::string(machine::Dos().EnvironmentValue(name).value_or(std::string_view()));
}

const char* RedirectionFailure(const machine::Redirection& redirection) {
  return redirection.mode == machine::Redirection::Mode::kRead ? "File not found"
                                                               : "File creation error";
}

std::string UpperTrimmed(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = line.find_last_not_of(" \t");
  std::string word(line.substr(start, end - start + 1));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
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
  dos.Write(1, std::span(reinterpret_cast<const uint8_t*>(prompt.data()), prompt.size()), written);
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
    if (console) ShowPrompt();
    const std::optional<std::string> line = ReadLine();
    if (!line || UpperTrimmed(*line) == "EXIT") return;
    RunCommandLine(*line);
  }
}

// Finds the program of a command line and opens its redirections. Gives the exit code when
// there is nothing to run (an empty line, or a failure it has reported), nullopt otherwise.
std::optional<uint8_t> Prepare(std::string_view line, std::filesystem::path& program,
                               std::vector<uint8_t>& tail,
                               machine::StandardRedirections& redirections) {
  machine::Machine& dos = machine::Dos();
  const std::optional<CommandLine> command = ParseCommandLine(line);
  if (!command) {
    Say("Syntax error");
    return kFailure;
  }
  if (command->program.empty()) return 0;
  const auto found = FindProgram(command->program, dos.ToolsDir(), EnvironmentValue("PATH"));
  if (!found) {
    Say("Bad command or file name");
    return kFailure;
  }
  for (const machine::Redirection& redirection : command->redirections) {
    if (dos.OpenRedirection(redirection, redirections) != machine::dos_error::kNone) {
      Say(RedirectionFailure(redirection));
      return kFailure;
    }
  }
  program = *found;
  tail = machine::CommandTailFromArgument(command->tail);
  return std::nullopt;
}

// /C: nothing is left to do after the command, so the interpreter becomes the program, its
// redirections set up on the standard descriptors; the program's exit is the interpreter's.
void RunLastCommandLine(std::string_view line) {
  machine::Machine& dos = machine::Dos();
  std::filesystem::path program;
  std::vector<uint8_t> tail;
  machine::StandardRedirections redirections;
  if (const auto done = Prepare(line, program, tail, redirections)) dos.EndProcess(*done);
  dos.ReplaceWithHost(program, tail, &redirections);
  Say("Bad command or file name");
  dos.EndProcess(kFailure);
}

}  // namespace

uint8_t RunCommandLine(std::string_view line) {
  machine::Machine& dos = machine::Dos();
  std::filesystem::path program;
  std::vector<uint8_t> tail;
  machine::StandardRedirections redirections;
  if (const auto done = Prepare(line, program, tail, redirections)) return *done;
  if (dos.ExecHost(program, tail, &redirections) != machine::dos_error::kNone) {
    Say("Bad command or file name");
    return kFailure;
  }
  return static_cast<uint8_t>(dos.ChildExitCode() & 0xFF);
}

void CommandInterpreter() {
  const std::span<const uint8_t, 256> psp = machine::Dos().Psp();
  const size_t length = std::min<size_t>(psp[0x80], 0x7F);
  const std::string tail(psp.begin() + 0x81,
                         psp.begin() + 0x81 + static_cast<std::ptrdiff_t>(length));
  const size_t start = std::min(tail.find_first_not_of(" \t"), tail.size());
  const std::string_view text = std::string_view(tail).substr(start);
  if (text.size() >= 2 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c'))
    return RunLastCommandLine(text.substr(2));
  ReadCommandLines();
}

}  // namespace tools
