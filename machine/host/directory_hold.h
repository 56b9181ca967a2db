// A host lock on a directory (flock), so that one process at a time uses what lies in it.
// The host ends the lock with the process, however the process ends, and the descriptor is
// closed in every program that the process starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "machine/services/dos_types.h"

namespace machine {

class DirectoryHold {
 public:
  // Takes the lock without waiting: kNone when taken, kSharingViolation when another process
  // holds it, kPathNotFound when the directory cannot be opened, kAccessDenied when the host
  // file system refuses the lock.
  static ErrorCode Take(const std::filesystem::path& dir, std::optional<DirectoryHold>& hold);

  DirectoryHold(DirectoryHold&& other) noexcept;
  DirectoryHold& operator=(DirectoryHold&& other) noexcept;
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
  ~DirectoryHold();

  // Whether the lock is on that directory (the same file, whatever the path).
  bool IsOn(const std::filesystem::path& dir) const;

 private:
  DirectoryHold(int fd, uint64_t device, uint64_t inode)
      : fd_(fd), device_(device), inode_(inode) {}
  int fd_;
  uint64_t device_;
  uint64_t inode_;
};

}  // namespace machine
