// Where the standard handles of a program that the machine starts go, for the command
// interpreter's redirections ("> NUL", ">> LOG", "< IN"): host files that the machine opened
// from DOS paths, closed when the set goes away.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace machine {

struct Redirection {
  enum class Mode : uint8_t { kRead, kWrite, kAppend };  // <, >, >>
  uint8_t handle = 1;                                    // 0, 1 or 2
  Mode mode = Mode::kWrite;
  std::string dos_path;
};

class StandardRedirections {
 public:
  StandardRedirections() = default;
  ~StandardRedirections();
  StandardRedirections(const StandardRedirections&) = delete;
  StandardRedirections& operator=(const StandardRedirections&) = delete;

  // Takes the host descriptor for a standard handle, closing one it held before.
  void Set(uint8_t handle, int fd);
  // The host descriptor for the handle; -1 when it is not redirected.
  int Fd(uint8_t handle) const { return handle < fds_.size() ? fds_[handle] : -1; }

 private:
  std::array<int, 3> fds_{-1, -1, -1};
};

}  // namespace machine
