// A plain host file read by offset: opened without waiting on a pipe or a device, its size
// taken at the opening, read in pieces of the caller's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "machine/host/plain_file.h"

namespace machine {

class FileAt {
 public:
  // nullopt when `path` names a plain file, now open; else what is wrong, as a phrase that
  // follows the file's name ("is a directory", "cannot be read: access denied").
  std::optional<std::string> Open(const std::filesystem::path& path);
  uint64_t size() const { return size_; }
  // Up to into.size() bytes at `offset`, fewer only at the size or after a failure (then
  // failure() says what it was).
  size_t ReadAt(uint64_t offset, std::span<uint8_t> into);
  const std::string& failure() const { return failure_; }

 private:
  Descriptor fd_;
  uint64_t size_ = 0;
  std::string failure_;
};

}  // namespace machine
