#include "tests/support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorAnswer = "\x1b[3;1R";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

size_t Occurrences(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void Send(int fd, std::string_view bytes) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("the terminal's answer was not sent");
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  char name[256] = {};
  if (openpty(&screen_side_, &program_side_, name, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  device_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  close(program_side_);
  close(screen_side_);
}

bool PseudoTerminal::Serve(int timeout_ms) {
  pollfd ready{screen_side_, POLLIN, 0};
  ssize_t got = 0;
  if (poll(&ready, 1, timeout_ms) > 0) {
    char chunk[4096];
    got = read(screen_side_, chunk, sizeof chunk);
    if (got > 0) received_.append(chunk, static_cast<size_t>(got));
  }
  for (const size_t queries = Occurrences(received_, kCursorQuery); queries_answered_ < queries;
       ++queries_answered_)
    Send(screen_side_, kCursorAnswer);
  if (received_.find(kKeyPrompt) != std::string::npos) Send(screen_side_, "k");
  return got > 0;
}

ProcessResult PseudoTerminal::Play(const ProcessRun& run) {
  StartedProcess process(run);
  std::atomic<bool> ended = false;
  std::thread screen([&] {
    while (!ended) Serve(50);
  });
  ProcessResult result = process.Wait();
  ended = true;
  screen.join();
  while (Serve(0)) {
  }  // what is left
  return result;
}

std::string PseudoTerminal::Text() const {
  static const std::regex kControl("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(received_, kControl, "");
}

}  // namespace testing_support
