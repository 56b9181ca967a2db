/*
 * Takes an exclusive flock on a directory's own descriptor and keeps it while that descriptor
 * stays open. A move hands the descriptor on and leaves -1 behind, so only the last owner's
 * destructor ends the lock. The device and inode noted at the taking let a path be compared with
 * the locked directory later.
 */
#include "machine/host/directory_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace machine {

ErrorCode DirectoryHold::Take(const std::filesystem::path& dir,
                              std::optional<DirectoryHold>& hold) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info = {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    if (fd >= 0) close(fd);
    return dos_error::kPathNotFound;
  }
  int locked = 0;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Kept before close, which may change errno.
    const int why = errno;
    close(fd);
    return why == EWOULDBLOCK ? dos_error::kSharingViolation : dos_error::kAccessDenied;
  }
  // An earlier hold in the optional is let go only here; a failure above leaves it in place.
  hold.emplace(DirectoryHold(fd, info.st_dev, info.st_ino));
  return dos_error::kNone;
}

DirectoryHold::DirectoryHold(DirectoryHold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}

DirectoryHold& DirectoryHold::operator=(DirectoryHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

DirectoryHold::~DirectoryHold() {
  if (fd_ >= 0) close(fd_);
}

bool DirectoryHold::IsOn(const std::filesystem::path& dir) const {
  struct stat info = {};
  return stat(dir.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

}  // namespace machine
