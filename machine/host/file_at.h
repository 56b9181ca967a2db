// A plain host file read by offset: opened without waiting on a pipe or a device, its size
// taken at the opening, read in pieces of the caller's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "machine/host/host_entry.h"
#include "machine/host/plain_file.h"

namespace machine {

// One version of a file as fstat shows it: which file it is, its size, and the times of its
// last write and change to the nanosecond.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool SameFileAs(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what the path names, following links; nullopt when stat fails.
std::optional<FileIdentity> IdentityAt(const std::filesystem::path& path);

class FileAt {
 public:
  // nullopt when `path` names a plain file, now open; else what is wrong, as a phrase that
  // follows the file's name ("is a directory", "cannot be read: access denied"). Where
  // `opened` holds the file opened for reading already, that opening is taken.
  std::optional<std::string> Open(const std::filesystem::path& path, OpenedEntry* opened = nullptr);
  uint64_t size() const { return opened_.size; }
  // Up to into.size() bytes at `offset`, fewer only at the size or after a failure (then
  // failure() says what it was).
  size_t ReadAt(uint64_t offset, std::span<uint8_t> into);
  const std::string& failure() const { return failure_; }
  // The open file as it was at the opening, and as it is now (nullopt: fstat failed).
  const FileIdentity& opened() const { return opened_; }
  std::optional<FileIdentity> now() const;

 private:
  Descriptor fd_;
  FileIdentity opened_;
  std::string failure_;
};

}  // namespace machine
