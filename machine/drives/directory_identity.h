// Which directory a path leads to: its device and inode, and its birth time where the file
// system keeps one, so that a directory made where a removed one was is another directory
// even when it gets the same inode.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace machine {

struct DirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t born_seconds = 0;  // 0 where the file system keeps no birth time
  uint32_t born_nanoseconds = 0;
  auto operator<=>(const DirectoryIdentity&) const = default;
};

struct DirectoryFacts {
  DirectoryIdentity identity;
  uint64_t size = 0;  // the bytes the directory's own listing takes
};

// The directory that the path leads to; nullopt when it is none or cannot be looked at.
std::optional<DirectoryFacts> LookAtDirectory(const std::filesystem::path& dir);

}  // namespace machine
