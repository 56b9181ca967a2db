// A shelf of archives for the end-to-end runs: C: over a temporary directory, vort started in
// C:\DL with its work directory under C:\TEMP, in UTC unless a run says otherwise.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// vort run in root/DL, C: over root and its work directory under C:\TEMP, in UTC unless the
// environment says otherwise.
inline testing_support::ProcessRun VortRun(const std::filesystem::path& root,
                                           std::vector<std::string> words = {},
                                           std::map<std::string, std::string> environment = {}) {
  environment.emplace("DOS_DRIVES", "C=" + root.string());
  environment.emplace("VORT", "C:\\TEMP");
  environment.emplace("TZ", "UTC");
  return {.program = testing_support::VortBinary(),
          .arguments = std::move(words),
          .cwd = root / "DL",
          .environment = std::move(environment)};
}

class Shelf {
 public:
  Shelf() {
    std::filesystem::create_directories(dl());
    std::filesystem::create_directories(temp());
  }
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path dl() const { return root() / "DL"; }
  std::filesystem::path temp() const { return root() / "TEMP"; }

  testing_support::ProcessRun Run(std::vector<std::string> words = {},
                                  std::map<std::string, std::string> environment = {}) const {
    return VortRun(root(), std::move(words), std::move(environment));
  }
  testing_support::ProcessResult Vort(std::vector<std::string> words = {},
                                      std::map<std::string, std::string> environment = {}) const {
    return testing_support::RunHostProgram(Run(std::move(words), std::move(environment)));
  }

 private:
  testing_support::TempDir root_;
};

// Holds a directory as a run holds its work directory (flock), for the scope's lifetime.
class HostLock {
 public:
  explicit HostLock(const std::filesystem::path& dir)
      : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HostLock() { close(fd_); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  int fd_;
};

}  // namespace e2e
