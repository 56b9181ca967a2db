#include "machine/host/host_config.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "machine/host/machine_state.h"
#include "machine/names/dos_name.h"
#include "machine/screen/terminal_screen.h"
#include "machine/services/start_refusal.h"

extern char** environ;

namespace machine {
namespace {

constexpr size_t kMaxTail = 126;
constexpr size_t kMaxPassedTail = 127;  // what the PSP's length byte can count
constexpr std::string_view kReadOnlyMarker = ":ro";
constexpr std::string_view kCommandName = "VORT";  // the program's name in CMDLINE

// Standard output on a terminal is the screen, whatever standard input is.
std::shared_ptr<TextScreen> DisplayOf(const std::array<int, 3>& fds) {
  if (isatty(fds[1])) return std::make_shared<TerminalScreen>(fds[1], fds[0]);
  // No console on standard output: the display is still the terminal's width, if any.
  int columns = 0;
  for (int fd : fds) columns = std::max(columns, TerminalColumns(fd));
  return std::make_shared<MemoryScreen>(columns > 0 ? ScreenColumnsFor(columns) : 80);
}

// The words joined by single blanks behind one blank, as a tail holds them.
std::string JoinedWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += " " + word;
  return text;
}

}  // namespace

CommandLine CommandLineFromWords(const std::vector<std::string>& words) {
  const std::string text = JoinedWords(words);
  CommandLine line;
  std::string fits = text;
  if (text.size() > kMaxTail) {
    const std::string whole = std::string(kCommandName) + text;
    if (whole.size() > kMaxCommandLine)
      throw StartRefusal("the words make a command line of " + std::to_string(text.size()) +
                         " characters, but a DOS program reads " +
                         std::to_string(kMaxCommandLine - kCommandName.size()) +
                         " at most; quote wildcards (vort '*.ARC') to leave the matching to vort");
    line.cmdline_entry = std::string(kCommandLineName) + "=" + whole;
    fits.clear();
    for (const std::string& word : words) {
      if (fits.size() + 1 + word.size() > kMaxTail) break;
      fits += " " + word;
    }
  }
  line.tail.resize(fits.size() + 2);
  line.tail.front() = line.cmdline_entry ? kLongTailLength : static_cast<uint8_t>(fits.size());
  std::copy(fits.begin(), fits.end(), line.tail.begin() + 1);
  line.tail.back() = 0x0D;
  return line;
}

std::vector<DriveMapping> ParseDriveSetting(std::string_view setting) {
  std::vector<DriveMapping> drives;
  while (!setting.empty()) {
    const size_t end = std::min(setting.find(';'), setting.size());
    const std::string_view item = setting.substr(0, end);
    setting.remove_prefix(std::min(end + 1, setting.size()));
    if (item.empty()) continue;
    // The key is everything before the first '=': a letter, or a letter and ":ro" for a
    // write-protected drive. The directory after it is taken as it stands.
    const size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    const bool read_only = key.size() == 4 && key.substr(1) == kReadOnlyMarker;
    if (equals == std::string_view::npos || equals + 1 == item.size() ||
        (key.size() != 1 && !read_only) || !std::isalpha(static_cast<unsigned char>(key[0])))
      throw StartRefusal("DOS_DRIVES: \"" + std::string(item) +
                         "\" is not of the form letter=directory or letter:ro=directory");
    const char letter = UpperCaseChar(key[0]);
    if (std::any_of(drives.begin(), drives.end(),
                    [&](const DriveMapping& drive) { return drive.letter == letter; }))
      throw StartRefusal(std::string("DOS_DRIVES: drive ") + letter + ": is mapped twice");
    drives.push_back(
        DriveMapping{letter, std::filesystem::path(item.substr(equals + 1)), read_only});
  }
  return drives;
}

std::vector<uint8_t> CommandTailFromArgument(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kMaxPassedTail));
  std::vector<uint8_t> tail(text.size() + 2);
  tail.front() = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), tail.begin() + 1);
  tail.back() = 0x0D;
  return tail;
}

namespace {

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  return environment;
}

}  // namespace

bool StartedByMachine() { return StartedByMachine(HostEnvironment(), getpid()); }

MachineConfig HostConfig(int argc, char** argv) {
  return HostConfig(std::vector<std::string>(argv + 1, argv + argc));
}

MachineConfig HostConfig(const std::vector<std::string>& words) {
  MachineConfig config;
  config.environment = HostEnvironment();
  const std::string cmdline_prefix = std::string(kCommandLineName) + "=";
  std::erase_if(config.environment,
                [&](const std::string& entry) { return entry.starts_with(cmdline_prefix); });
  // Started by a machine: the one word is the tail exactly, and the state is its parent's.
  if (StartedByMachine(config.environment, getpid())) {
    config.command_tail = CommandTailFromArgument(words.empty() ? "" : words.front());
  } else {
    config.host_words = words;
    // Host names beyond what CMDLINE holds may fit as DOS names: TakeHostWords decides.
    if (kCommandName.size() + JoinedWords(*config.host_words).size() <= kMaxCommandLine) {
      CommandLine line = CommandLineFromWords(*config.host_words);
      config.command_tail = std::move(line.tail);
      if (line.cmdline_entry) config.environment.push_back(std::move(*line.cmdline_entry));
    }
  }
  const std::optional<MachineState> state = StateOfEnvironment(config.environment);
  std::erase_if(config.environment, [](const std::string& entry) { return IsStateEntry(entry); });
  std::error_code error;
  config.host_cwd = std::filesystem::current_path(error);
  if (state) {
    for (const DriveState& drive : state->drives) {
      config.drives.push_back(drive.mapping);
      config.current_dirs.emplace_back(drive.mapping.letter, drive.current_dir);
    }
    config.current_drive = state->current_drive;
  } else if (const char* drives = std::getenv("DOS_DRIVES")) {
    config.drives = ParseDriveSetting(drives);
  }
  config.screen = DisplayOf(config.std_fds);
  return config;
}

}  // namespace machine
