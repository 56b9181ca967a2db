/*
 * Runs a program on a machine whose standard input and output are files in a temporary directory,
 * then gives back what it wrote or drew. The constructor builds the directory first, since the
 * machine's configuration points into it. The overrides answer from the settings and the public
 * knobs, count calls, or hand over to the base machine. The free functions at the end check a
 * failure report and turn its address into a number that can be compared with a code site's
 * offset.
 */
#include "test_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "runtime/run_time_error.h"

// The linker provides this symbol at the start of the loaded image; its address matters here, not
// its content.
extern "C" char __executable_start;

namespace runtime_test {
namespace {

int OpenFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string());
  return fd;
}

// Handle 2 stays the host's own standard error, so the destructor closes just the two files opened
// here.
machine::MachineConfig ConfigOver(const TempDir& dir, const TestSettings& settings) {
  machine::MachineConfig config;
  config.host_cwd = dir.path();
  config.version = settings.version;
  config.std_fds = {OpenFile(dir.path() / "stdin"), OpenFile(dir.path() / "stdout"), 2};
  return config;
}

}  // namespace

TestMachine::TestMachine(TestSettings settings)
    : TestMachine(settings, std::make_unique<TempDir>()) {}

// The base is initialised before the members, so the directory comes in as a parameter: the
// configuration reads it first, and only then does it move into dir_.
TestMachine::TestMachine(TestSettings settings, std::unique_ptr<TempDir> dir)
    : machine::Machine(ConfigOver(*dir, settings)), settings_(settings), dir_(std::move(dir)) {}

TestMachine::~TestMachine() {
  ::close(config().std_fds[0]);
  ::close(config().std_fds[1]);
}

std::string TestMachine::Output() const { return ReadFile(dir_->path() / "stdout"); }

std::vector<std::string> TestMachine::ScreenRows() {
  auto& screen = dynamic_cast<machine::MemoryScreen&>(Screen());
  std::vector<std::string> rows;
  // Only empty rows at the end are dropped, so an index in the result is still the screen's row
  // number.
  for (int row = 0; row < screen.Rows(); ++row) rows.push_back(screen.RowText(row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

int TestMachine::Run(void (*program)()) {
  static void (*g_program)() = nullptr;
  // The static is initialised once, so each call must assign it anew. The lambda can then reach
  // the program without a capture.
  g_program = program;
  return machine::RunProgram(*this, [] { runtime::RunMainProgram(g_program); });
}

machine::ErrorCode TestMachine::GetDeviceInfo(uint16_t handle, uint16_t& info) {
  if ((handle == 0 && settings_.input_console) || (handle == 1 && settings_.output_console)) {
    info = machine::device_info::kConsoleDevice;
    return machine::dos_error::kNone;
  }
  return Machine::GetDeviceInfo(handle, info);
}

// The base is not asked. With 1000h paragraphs free, a request for 1001h fails and `most` tells
// 1000h; the default FFFFh grants every request.
machine::ErrorCode TestMachine::ResizeMemory(uint16_t paragraphs, uint16_t& most) {
  resize_requests.push_back(paragraphs);
  most = settings_.free_paragraphs;
  return paragraphs <= settings_.free_paragraphs ? machine::dos_error::kNone
                                                 : machine::dos_error::kInsufficientMemory;
}

uint8_t TestMachine::FlushAndWaitKey() {
  ++key_waits;
  if (on_key_wait) on_key_wait();
  return 'y';
}

void TestMachine::ResetDisks() {
  ++disk_resets;
  if (inject_on_reset) {
    // The count goes up only when CriticalFailure returns; if it leaves by an exception, the count
    // shows that no result came back.
    CriticalFailure(*inject_on_reset);
    ++critical_results_on_reset;
  }
}

uint16_t TestMachine::ExtendedError() {
  return settings_.extended_error ? *settings_.extended_error : Machine::ExtendedError();
}

bool TestMachine::TakeBreakKey() { return std::exchange(break_typed, false); }

machine::ErrorCode TestMachine::FindFirst(const char* spec, uint16_t attributes) {
  if (!inject) return Machine::FindFirst(spec, attributes);
  const machine::ErrorCode result = CriticalFailure(*inject);
  returned_from_handler = true;
  return result;
}

namespace {

// "SSSS:OOOO" in upper-case hexadecimal digits.
bool IsAddress(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 4 && !std::isdigit(static_cast<unsigned char>(text[i])) &&
        (text[i] < 'A' || text[i] > 'F'))
      return false;
  return true;
}

}  // namespace

testing::AssertionResult IsReport(const std::string& bytes, const std::string& message) {
  const std::string head = "\r\n" + message + " in module VORT     at address ";
  const size_t size = head.size() + 9 + 2;
  // The size is compared first, so text before or after the report fails the match and the substr
  // below stays in range.
  if (bytes.size() == size && bytes.starts_with(head) && bytes.ends_with("\r\n") &&
      IsAddress(std::string_view(bytes).substr(head.size(), 9)))
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "not a report of \"" << message << "\": " << testing::PrintToString(bytes);
}

uint32_t ProgramOffset(const void* site) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(site) -
                               reinterpret_cast<uintptr_t>(&__executable_start));
}

uint32_t ReportedAddress(const std::string& report) {
  const std::string_view lead = " at address ";
  const size_t at = report.find(lead);
  const std::string_view address = at == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(report).substr(at + lead.size());
  // A short or missing address fails IsAddress, so the second substr is reached only with at least
  // nine characters.
  if (!IsAddress(address.substr(0, 9)) || address.substr(9, 2) != "\r\n") {
    ADD_FAILURE() << "no address in the report: " << report;
    return 0;
  }
  const std::string text(address.substr(0, 9));
  // For example, "0001:0A2C" gives 10000h + 0A2Ch = 10A2Ch.
  return static_cast<uint32_t>(std::stoul(text.substr(0, 4), nullptr, 16) << 16 |
                               std::stoul(text.substr(5, 4), nullptr, 16));
}

}  // namespace runtime_test
