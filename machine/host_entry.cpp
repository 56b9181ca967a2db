/*
 * Describes a host directory entry in DOS terms: attributes, size, packed date and time.
 * InspectEntry looks at the entry itself first, so that a link shows as a link, and then decides
 * whether the link's target or an empty file marked as outside the drive is reported. InfoOf
 * converts either result, with PackHostTime fitting the date into DOS's range.
 */
#include "machine/host_entry.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "machine/dos_types.h"

namespace machine {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

EntryInfo InfoOf(const struct stat& st, bool dot_file) {
  EntryInfo info;
  if (S_ISDIR(st.st_mode)) {
    info.attributes = attribute::kDirectory;
  } else {
    info.attributes = (st.st_mode & kWriteBits) == 0 ? attribute::kReadOnly : attribute::kArchive;
    info.size =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
  }
  if (dot_file) info.attributes |= attribute::kHidden;
  const PackedDateTime stamp = PackHostTime(st.st_mtime);
  info.date = stamp.date;
  info.time = stamp.time;
  return info;
}

}  // namespace

// Works in local time. 5 March 1996, 14:30:59 gives the date 16<<9 | 3<<5 | 5 = 2065h and the time
// 14<<11 | 30<<5 | 29 = 73DDh; seconds are halved, so an odd one is lost.
PackedDateTime PackHostTime(std::time_t when) {
  std::tm local{};
  // The year has seven bits, 0 to 127 from 1980. Times outside that range are clamped to its first
  // or last moment, as shifting them would give a wrong year.
  if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < kFirstYear) {
    local = std::tm{};
    local.tm_year = kFirstYear - 1900;
    local.tm_mday = 1;
  } else if (local.tm_year + 1900 > kLastYear) {
    local = std::tm{};
    local.tm_year = kLastYear - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
  }
  const int second = std::min(local.tm_sec, 59);  // a leap second
  return PackedDateTime{
      static_cast<uint16_t>(((local.tm_year + 1900 - kFirstYear) << 9) | ((local.tm_mon + 1) << 5) |
                            local.tm_mday),
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2))};
}

// Compares whole path components, so /srv/ab does not lie within /srv/a. The text alone decides:
// root must be canonical, without links or a trailing slash.
bool LiesWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool WithinDrive(const std::filesystem::path& host, const std::filesystem::path& drive_root) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(host, error);
  return !error && LiesWithin(target, drive_root);
}

std::optional<EntryInfo> InspectEntry(const std::filesystem::path& dir, std::string_view host_name,
                                      const std::filesystem::path& drive_root, Links links) {
  // The names "." and ".." begin with a dot too, but do not count as hidden.
  const bool dot_file = host_name.starts_with('.') && host_name != "." && host_name != "..";
  // The path as text: a search looks at every entry of its directory this way.
  std::string host = dir.native();
  host.append("/").append(host_name);
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (WithinDrive(host, drive_root) && stat(host.c_str(), &target) == 0 &&
        (links == Links::kFollow || !S_ISDIR(target.st_mode)))
      return InfoOf(target, dot_file);
    // Reached for a link that is broken, leads off the drive, or names a directory while links are
    // not followed. Changing the type bits sends InfoOf down its file branch, with the link's own
    // permissions and time.
    st.st_mode = S_IFREG | (st.st_mode & ~S_IFMT);
    st.st_size = 0;
    EntryInfo info = InfoOf(st, dot_file);
    info.outside_drive = true;
    return info;
  }
  return InfoOf(st, dot_file);
}

}  // namespace machine
