/*
 * Builds a machine's surroundings on the host and puts a scriptable machine on top of them. The
 * setup makes the directories, opens the files behind the standard handles and gathers all of it
 * in a configuration; the test machine is constructed from a copy of that. Its overrides answer
 * from the settings and knobs or pass the call on to the real machine, and some record what was
 * asked, so that a test can set a knob, run code and then look at the records.
 */
#include "tests/support/test_machine.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace testing_support {
namespace fs = std::filesystem;

HandleFile::HandleFile()
    : fd_(open((dir_.path() / "handle").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}

HandleFile::~HandleFile() { close(fd_); }

std::string HandleFile::Bytes() const { return ReadFile(dir_.path() / "handle"); }

// pwrite leaves the descriptor's offset alone, so the lseek is what makes the next read start at
// the first byte, wherever earlier reads had stopped.
void HandleFile::Fill(std::string_view bytes) const {
  if (ftruncate(fd_, 0) != 0 ||
      pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd_, 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot fill " + (dir_.path() / "handle").string());
}

std::string RowText(const machine::MemoryScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < screen.Columns(); ++column)
    text.push_back(static_cast<char>(screen.At(row, column).ch));
  // In a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // row is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The length counts neither itself nor the CR: "/A" becomes 02 2F 41 0D, and an empty text 00 0D.
std::vector<uint8_t> ExactTail(std::string_view text) {
  std::vector<uint8_t> tail(text.size() + 2);
  tail.front() = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), tail.begin() + 1);
  tail.back() = 0x0D;
  return tail;
}

// Each directory is made before the configuration names it. The configuration only borrows the
// descriptors: input, output and errors own them and must outlive a machine that uses them.
TestMachineSetup::TestMachineSetup(const std::vector<DriveLayout>& drives, std::string_view cwd) {
  for (const DriveLayout& drive : drives) {
    Dir(drive.dir);
    config.drives.push_back({drive.letter, Host(drive.dir), drive.read_only});
  }
  Dir(cwd);
  config.host_cwd = Host(cwd);
  config.command_tail = ExactTail("");
  config.screen = std::make_shared<machine::MemoryScreen>();
  config.std_fds = {input.fd(), output.fd(), errors.fd()};
}

void TestMachineSetup::SetTail(std::string_view text) { config.command_tail = ExactTail(text); }

void TestMachineSetup::File(std::string_view relative, std::string_view content) const {
  fs::create_directories(Host(relative).parent_path());
  std::ofstream out(Host(relative), std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + Host(relative).string());
}

void TestMachineSetup::SizedFile(std::string_view relative, size_t size) const {
  File(relative, std::string(size, 'x'));
}

void TestMachineSetup::Dir(std::string_view relative) const {
  fs::create_directories(Host(relative));
}

// Sets the access time to the same instant as the modification time. lutimes stamps a symbolic
// link itself, not its target.
void TestMachineSetup::Stamp(std::string_view relative, int year, int month, int day, int hour,
                             int minute, int second) const {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether summer time holds on that date.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const timeval times[2] = {{when, 0}, {when, 0}};
  if (lutimes(Host(relative).c_str(), times) != 0)
    throw std::runtime_error("cannot set the time of " + Host(relative).string());
}

void TestMachineSetup::MakeReadOnly(std::string_view relative) const {
  fs::permissions(Host(relative),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

namespace {

// The configuration comes by value, so the version goes into the machine's copy and the setup's
// own stays as it was. The other settings are read by the overrides.
machine::MachineConfig WithSettings(machine::MachineConfig config, const TestSettings& settings) {
  config.version = settings.version;
  return config;
}

}  // namespace

// The setup is the first base, so its files and configuration are ready when the machine is built.
// scope_ is the last member: it is made once all else stands and is destroyed first.
TestMachine::TestMachine(TestSettings settings, const std::vector<DriveLayout>& drives,
                         std::string_view cwd)
    : TestMachineSetup(drives, cwd),
      machine::Machine(WithSettings(TestMachineSetup::config, settings)),
      settings_(settings),
      scope_(*this) {}

TestMachine::~TestMachine() = default;

std::vector<std::string> TestMachine::ScreenRows() {
  // Throws std::bad_cast if the machine's screen is not one in memory.
  auto& screen = dynamic_cast<machine::MemoryScreen&>(Screen());
  std::vector<std::string> rows;
  for (int row = 0; row < screen.Rows(); ++row) rows.push_back(RowText(screen, row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The lambda captures nothing, so that it can convert to a plain function pointer; the program
// reaches it through a static that each call replaces.
int TestMachine::Run(void (*program)()) {
  static void (*g_program)() = nullptr;
  g_program = program;
  return machine::RunProgram(*this, [] { runtime::RunMainProgram(g_program); });
}

// Only handles 0 and 1 can pose as the console; any other goes to the machine.
machine::ErrorCode TestMachine::GetDeviceInfo(uint16_t handle, uint16_t& info) {
  if ((handle == 0 && settings_.input_console) || (handle == 1 && settings_.output_console)) {
    info = machine::device_info::kConsoleDevice;
    return machine::dos_error::kNone;
  }
  return Machine::GetDeviceInfo(handle, info);
}

// No memory changes size: the request is recorded and compared with the setting. With 1000h
// paragraphs free, a request for 1001h fails and most tells 1000h; the default of FFFFh grants
// every request.
machine::ErrorCode TestMachine::ResizeMemory(uint16_t paragraphs, uint16_t& most) {
  resize_requests.push_back(paragraphs);
  most = settings_.free_paragraphs;
  return paragraphs <= settings_.free_paragraphs ? machine::dos_error::kNone
                                                 : machine::dos_error::kInsufficientMemory;
}

uint8_t TestMachine::FlushAndWaitKey() {
  // Counted before the hook runs, so the hook can tell by key_waits which wait it is in.
  ++key_waits;
  if (on_key_wait) on_key_wait();
  return 'y';
}

void TestMachine::ResetDisks() {
  ++disk_resets;
  if (inject_on_reset) {
    CriticalFailure(*inject_on_reset);
    // Goes up only when CriticalFailure returns here, so a handler that leaves another way shows
    // as a reset without a result.
    ++critical_results_on_reset;
  }
}

uint16_t TestMachine::ExtendedError() {
  return settings_.extended_error ? *settings_.extended_error : Machine::ExtendedError();
}

bool TestMachine::TakeBreakKey() {
  // The knob is cleared as it is read, and the machine is asked only when it was not set, so one
  // call does not use up both breaks.
  return std::exchange(break_typed, false) || Machine::TakeBreakKey();
}

bool TestMachine::BreakPending() { return break_typed || Machine::BreakPending(); }

// inject stays set, so later searches meet the error too until the test clears it. The flag is set
// only if control comes back from CriticalFailure.
machine::ErrorCode TestMachine::FindFirst(const char* spec, uint16_t attributes) {
  if (!inject) return Machine::FindFirst(spec, attributes);
  const machine::ErrorCode result = CriticalFailure(*inject);
  returned_from_handler = true;
  return result;
}

}  // namespace testing_support
