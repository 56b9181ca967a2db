/*
 * Opens a plain file, notes its identity, and then serves reads by offset within the size noted at
 * that moment. The first failed read leaves a phrase in failure_, which makes later reads return 0
 * until another Open succeeds. Comparing opened() with now() shows whether the open file has
 * changed in between.
 */
#include "machine/host/file_at.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace machine {
namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<FileIdentity> IdentityAt(const std::filesystem::path& path) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<std::string> FileAt::Open(const std::filesystem::path& path, OpenedEntry* opened) {
  // Cleared first, so that after a refused opening the size is 0 and ReadAt gives nothing.
  opened_ = {};
  struct stat st = {};
  if (opened != nullptr && opened->fd.ok()) {
    fd_ = std::move(opened->fd);
    st = opened->st;
  } else {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait before the type check below
    // could refuse it.
    fd_ = Descriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_.ok()) return "cannot be read: " + ErrorWords(errno);
    if (fstat(fd_.get(), &st) != 0) return "cannot be read: " + ErrorWords(errno);
  }
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a file";
  opened_ = IdentityOf(st);
  failure_.clear();
  return std::nullopt;
}

size_t FileAt::ReadAt(uint64_t offset, std::span<uint8_t> into) {
  if (offset >= opened_.size || !failure_.empty()) return 0;
  // With a size of 100, offset 90 and room for 32, 10 bytes are wanted; bytes appended since the
  // opening are not read.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(into.size(), opened_.size - offset));
  size_t got = 0;
  while (got < wanted) {
    const ssize_t n =
        pread(fd_.get(), into.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure_ = "cannot be read: " + ErrorWords(errno);
      break;
    }
    // End of file before the noted size means that the file has shrunk; the bytes already got
    // still count.
    if (n == 0) {
      failure_ = "was cut short while it was read";
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

std::optional<FileIdentity> FileAt::now() const {
  struct stat st = {};
  if (!fd_.ok() || fstat(fd_.get(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

}  // namespace machine
