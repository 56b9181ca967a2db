#include "tests/support/test_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace testing_support {

HandleFile::HandleFile()
    : fd_(open((dir_.path() / "handle").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}

HandleFile::~HandleFile() { close(fd_); }

std::string HandleFile::Bytes() const { return ReadFile(dir_.path() / "handle"); }

std::vector<uint8_t> ExactTail(std::string_view text) {
  std::vector<uint8_t> tail(text.size() + 2);
  tail.front() = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), tail.begin() + 1);
  tail.back() = 0x0D;
  return tail;
}

TestMachineSetup::TestMachineSetup() {
  config.host_cwd = root.path();
  config.command_tail = ExactTail("");
  config.screen = std::make_shared<machine::MemoryScreen>();
  config.std_fds = {open("/dev/null", O_RDONLY), output.fd(), output.fd()};
}

TestMachineSetup::~TestMachineSetup() { close(config.std_fds[0]); }

void TestMachineSetup::SetTail(std::string_view text) { config.command_tail = ExactTail(text); }

}  // namespace testing_support
