/*
 * Sets up a machine from its configuration and gives run-time code access to it. The constructor
 * builds the drives and the first program's state, then checks the start directory and takes over
 * the current directories. TakeHostWords turns host paths into DOS paths and rewrites that
 * program's command tail and environment, so it has to come before the program reads them.
 * RunProgram installs the machine for Dos() while the program runs.
 */
#include "machine/machine.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "machine/drives/file_system.h"
#include "machine/drives/host_paths.h"
#include "machine/host/host_config.h"
#include "machine/services/handle_table.h"
#include "machine/services/program_state.h"
#include "machine/services/start_refusal.h"

namespace machine {
namespace {

// One pointer for the whole process, not one for each thread; MachineScope sets it and puts it
// back.
Machine* g_machine = nullptr;

// Each entry ends in a zero byte and one more zero ends the block: A=1 and B=2 give A=1, 0, B=2,
// 0, 0. No entries give a single zero.
std::vector<uint8_t> BuildEnvironmentBlock(const std::vector<std::string>& entries) {
  std::vector<uint8_t> block;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;  // an empty entry would end the block early
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

// A host process that chooses its drives starts where it was started, or not at all: never
// in another directory.
void CheckStartPlace(const MachineConfig& config, const FileSystem& file_system) {
  // Only a configuration that maps drives without naming a current one depends on where the host
  // process started.
  if (config.drives.empty() || config.current_drive) return;
  const FileSystem::StartPlace& place = file_system.start_place();
  if (place.named) return;
  const std::string dir = "the directory " + config.host_cwd.string();
  if (!place.drive)
    throw StartRefusal(dir + " lies on no drive; set DOS_DRIVES to map a drive to it or to a " +
                       "directory above it");
  throw StartRefusal(dir + " lies deeper below the root of drive " +
                     std::string(1, static_cast<char>('A' + *place.drive)) + ": than the " +
                     std::to_string(FileSystem::kMaxDirectoryLength) +
                     " characters of a DOS path; set DOS_DRIVES to map a drive to it or to a " +
                     "directory nearer to it");
}

// The letter of the drive that a DOS path names; the current drive's without one.
uint8_t DriveOfPath(std::string_view path, uint8_t current) {
  if (path.size() < 2 || path[1] != ':') return current;
  // Clearing bit 5 turns a lower-case letter into its capital: 'd' (0x64) becomes 'D' (0x44),
  // which gives drive 3. What is then no letter counts as the current drive.
  const char letter = static_cast<char>(path[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter - 'A') : current;
}

// The display, which writes the lines of the start before the first thing that a program
// shows or asks of it.
class StartLinesScreen : public TextScreen {
 public:
  StartLinesScreen(std::shared_ptr<TextScreen> screen, std::function<void()> show)
      : screen_(std::move(screen)), show_(std::move(show)) {}
  // The size and Sync go straight to the display without bringing out the start lines; the cursor,
  // Put and ScrollUp go through Shown.
  int Columns() const override { return screen_->Columns(); }
  int Rows() const override { return screen_->Rows(); }
  ScreenPosition Cursor() override { return Shown().Cursor(); }
  void SetCursor(ScreenPosition position) override { Shown().SetCursor(position); }
  void Put(ScreenPosition position, uint8_t ch, uint8_t attribute) override {
    Shown().Put(position, ch, attribute);
  }
  void ScrollUp(int top, int bottom, uint8_t attribute) override {
    Shown().ScrollUp(top, bottom, attribute);
  }
  void Sync() override { screen_->Sync(); }

 private:
  TextScreen& Shown() {
    // Emptied before it is called: showing the lines may itself draw on this screen, and that
    // inner call must reach the display instead of starting the lines again.
    if (show_) std::exchange(show_, nullptr)();
    return *screen_;
  }
  std::shared_ptr<TextScreen> screen_;
  std::function<void()> show_;
};

std::string DriveName(uint8_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      screen_(config_.screen ? config_.screen : std::make_shared<MemoryScreen>()),
      file_system_(std::make_unique<FileSystem>(config_.drives, config_.host_cwd)) {
  programs_.push_back(std::make_unique<ProgramState>(
      next_program_id_++, std::string_view(), config_.command_tail,
      BuildEnvironmentBlock(config_.environment), std::make_unique<HandleTable>(config_.std_fds)));
  CheckStartPlace(config_, *file_system_);
  TakeOverDirectories();
}

void Machine::TakeOverDirectories() {
  // The paths are absolute, so the order of the drives and the choice of the current one below do
  // not matter here.
  for (const auto& [letter, dir] : config_.current_dirs)
    file_system_->ChangeDirectory(std::string(1, letter) + ":\\" + dir);
  if (config_.current_drive)
    file_system_->SelectDrive(static_cast<uint8_t>(*config_.current_drive - 'A'));
}

Machine::~Machine() = default;

void Machine::TakeHostWords() {
  std::vector<uint8_t> drives_of_their_own;
  // The DOS form of what a host path names, on a drive of its own when no drive holds it.
  const auto dos_form = [&](const HostPlace& place, std::string_view what) {
    if (!place.dos.empty()) return place.dos;
    // C: and up are tried first, A: and B: last.
    static constexpr std::string_view kLetters = "CDEFGHIJKLMNOPQRSTUVWXYZAB";
    const auto free = std::find_if(kLetters.begin(), kLetters.end(), [&](char letter) {
      return !file_system_->IsDrive(static_cast<uint8_t>(letter - 'A'));
    });
    if (free == kLetters.end())
      throw StartRefusal(std::string(what) + " lies on no drive, and every drive letter is " +
                         "taken; set DOS_DRIVES to map a drive to " + place.outside_dir.string() +
                         " or to a directory above it");
    // Mapped at once, so that the search for the next place finds this letter taken.
    file_system_->MapDrive(*free, place.outside_dir);
    drives_of_their_own.push_back(static_cast<uint8_t>(*free - 'A'));
    // With D: mapped to /data and SRC\A.TXT below it, this gives D:\SRC\A.TXT; with nothing below,
    // just D:.
    return std::string(1, *free) + ":" +
           (place.below_outside.empty() ? "" : "\\" + place.below_outside);
  };

  std::optional<std::vector<std::string>> words = config_.host_words;
  if (words) {
    for (std::string& word : *words)
      if (const auto place = PlaceOfHostWord(*file_system_, word, config_.host_cwd))
        word = dos_form(*place, word);
  }
  const std::string vort_prefix = "VORT=";
  // This iterator points into config_.environment, so its last use has to come before the entries
  // are erased and added further down.
  auto vort =
      std::find_if(config_.environment.begin(), config_.environment.end(),
                   [&](const std::string& entry) { return entry.starts_with(vort_prefix); });
  if (vort != config_.environment.end()) {
    const std::string value = vort->substr(vort_prefix.size());
    if (const auto place = PlaceOfHostDirectory(*file_system_, value))
      *vort = vort_prefix + dos_form(*place, "VORT " + value);
  }

  // The drives that the run uses must be there: the current one, VORT's and the words'.
  const uint8_t current = file_system_->current_drive();
  std::vector<uint8_t> used = {current};
  if (vort != config_.environment.end())
    used.push_back(DriveOfPath(std::string_view(*vort).substr(vort_prefix.size()), current));
  if (words)
    for (const std::string& word : *words) used.push_back(DriveOfPath(word, current));
  for (const uint8_t drive : used) {
    // A letter that is no drive is passed over here; only a mapped drive that is not ready stops
    // the start.
    if (!file_system_->IsDrive(drive) || !file_system_->CheckReady(drive)) continue;
    const std::filesystem::path& dir = file_system_->HostRoot(drive);
    std::error_code error;
    // Only picks the wording; the start is refused either way.
    const bool there = std::filesystem::exists(dir, error);
    throw StartRefusal("drive " + DriveName(drive) + " is " + dir.string() + ", which " +
                       (there ? "is no directory that can be read" : "does not exist") +
                       "; set DOS_DRIVES to map it to a directory that is there");
  }

  if (words) {
    CommandLine line = CommandLineFromWords(*words);
    const std::string cmdline_prefix = std::string(kCommandLineName) + "=";
    // The new entry goes to the end and EnvironmentValue returns the first match, so an old one
    // left in place would win.
    std::erase_if(config_.environment,
                  [&](const std::string& entry) { return entry.starts_with(cmdline_prefix); });
    if (line.cmdline_entry) config_.environment.push_back(std::move(*line.cmdline_entry));
    config_.command_tail = std::move(line.tail);
  }
  ProgramState& first = *programs_.front();
  // The tail fills the upper 128 bytes of the 256-byte PSP. Clearing them first keeps the end of a
  // longer earlier tail from showing behind a shorter one; anything past 128 bytes is cut off.
  std::fill(first.psp.begin() + 0x80, first.psp.end(), uint8_t{0});
  std::copy_n(config_.command_tail.begin(), std::min<size_t>(config_.command_tail.size(), 128),
              first.psp.begin() + 0x80);
  // Built again only now, after both the VORT and the command line entries have their final form.
  first.environment_block = BuildEnvironmentBlock(config_.environment);

  for (const uint8_t drive : drives_of_their_own)
    start_lines_ +=
        "Drive " + DriveName(drive) + " is " + file_system_->HostRoot(drive).string() + "\r\n";
  // The callback holds a pointer to this machine, so the wrapped screen must not be drawn on after
  // the machine is gone.
  if (!start_lines_.empty())
    screen_ = std::make_shared<StartLinesScreen>(screen_, [this] { ShowStartLines(); });
}

void Machine::ShowStartLines() {
  if (start_lines_.empty()) return;
  // Taken out before the write, so that a call that comes back here through the screen finds
  // nothing left and the lines appear once.
  const std::string lines = std::exchange(start_lines_, std::string());
  uint16_t written = 0;
  Write(1, std::span(reinterpret_cast<const uint8_t*>(lines.data()), lines.size()), written);
}

std::span<const uint8_t, 256> Machine::Psp() const { return Running().psp; }

std::span<const uint8_t> Machine::EnvironmentBlock() const { return Running().environment_block; }

HandleTable& Machine::Handles() const { return *Running().handles; }

// Returns a view into the running program's block, valid only while that block is unchanged. Names
// are compared with case.
std::optional<std::string_view> Machine::EnvironmentValue(std::string_view name) const {
  const std::vector<uint8_t>& block = Running().environment_block;
  std::string_view rest(reinterpret_cast<const char*>(block.data()), block.size());
  // An empty entry marks the end of the block.
  while (!rest.empty() && rest.front() != '\0') {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(entry.size() + 1, rest.size()));
    // The length test keeps the index in range, and the '=' test keeps PATH from matching PATHX=1.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

Machine& Dos() {
  if (g_machine == nullptr) throw std::logic_error("no machine installed");
  return *g_machine;
}

// Remembers the machine installed before, so scopes can nest; they have to end in the reverse
// order.
MachineScope::MachineScope(Machine& machine) : previous_(g_machine) { g_machine = &machine; }

MachineScope::~MachineScope() { g_machine = previous_; }

int RunProgram(Machine& machine, const std::function<void()>& program) {
  MachineScope scope(machine);
  try {
    program();
  } catch (const ProcessEnd& end) {
    // A program that ends itself arrives here as an exception carrying its exit code, while a
    // plain return gives 0. Other exceptions go on to the caller, after the scope has put the
    // previous machine back.
    return end.code;
  }
  return 0;
}

}  // namespace machine
