// What a host directory entry looks like to DOS programs: its attribute byte, its size and
// its packed date and time words.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "machine/host/descriptor.h"

namespace machine {

struct EntryInfo {
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  // A link whose target lies outside the drive (or nowhere): shown as an empty file with
  // the link's own date, and never followed.
  bool outside_drive = false;
  bool plain_file = false;  // a regular file (or a link to one within the drive)
  bool link = false;        // the entry is a link
  // Of what the entry is (what a link leads to): its size, its modification time in
  // seconds, and whether its date and time are words given to it (dos_stamp.h).
  uint64_t host_size = 0;
  int64_t modified_seconds = 0;
  bool given_stamp = false;
};

struct PackedDateTime {
  uint16_t date;
  uint16_t time;
};

// The entry's date and time words where they are words given to it; nullopt where they are
// its host time.
inline std::optional<PackedDateTime> GivenStampOf(const EntryInfo& info) {
  if (!info.given_stamp) return std::nullopt;
  return PackedDateTime{info.date, info.time};
}

// The local time of a host time stamp in MS-DOS form, at two-second steps; times before
// 1980 read as 1 January 1980, times past 2107 as its last second.
PackedDateTime PackHostTime(std::time_t when);

// How a link within the drive to a directory shows: paths walk through it; a search lists
// it as an empty file, so that a program walking a tree by searches never leaves the tree.
enum class Links { kFollow, kListAsFiles };

// The entry named `host_name` in the host directory `dir`, on the drive whose host root
// (canonical) is `drive_root`, in one look at the entry itself: through `dir_fd` where that
// is an open descriptor of `dir` (a search keeps one), else through the path. Empty when
// nothing is there.
std::optional<EntryInfo> InspectEntry(const std::filesystem::path& dir, std::string_view host_name,
                                      const std::filesystem::path& drive_root,
                                      Links links = Links::kFollow, int dir_fd = -1);

// A plain file opened where it was looked at: its descriptor, what fstat showed, and the
// date and time words that this gives it.
struct OpenedEntry {
  Descriptor fd;
  struct stat st = {};
  PackedDateTime stamp = {};
};

// As InspectEntry, in one look through an opening of the entry itself with `open_flags`
// (O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC added): where a plain file opens so,
// `opened` holds it. A link, or what does not open so, is looked at as InspectEntry does.
// Not for what a listing shows to be a pipe or a device, whose opening does something.
std::optional<EntryInfo> OpenEntry(const std::filesystem::path& dir, std::string_view host_name,
                                   const std::filesystem::path& drive_root, int open_flags,
                                   std::shared_ptr<OpenedEntry>& opened);

// Whether the path lies at or below the root, both canonical.
bool LiesWithin(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether the canonical form of `host` lies at or below `drive_root` (canonical).
bool WithinDrive(const std::filesystem::path& host, const std::filesystem::path& drive_root);

}  // namespace machine
