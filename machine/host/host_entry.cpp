/*
 * Turns what the host tells of a file into what a DOS directory entry holds: attributes, a 32-bit
 * size, and a packed date and time. InspectEntry asks by name and OpenEntry by opening the file,
 * but both end in InfoOf, so a plain file gets its fields by the same rules either way. OpenEntry
 * falls back on InspectEntry for what it cannot open, symbolic links among them, and there the
 * link's target is checked against the drive's root.
 */
#include "machine/host/host_entry.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "machine/names/dos_stamp.h"
#include "machine/services/dos_types.h"

namespace machine {
namespace {

// The year has seven bits in a packed date, counted from 1980: 1980 + 127 = 2107.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr unsigned kLooked = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO;

bool IsDotFile(std::string_view host_name) {
  return host_name.starts_with('.') && host_name != "." && host_name != "..";
}

EntryInfo InfoOf(const struct statx& st, bool dot_file) {
  EntryInfo info;
  if (S_ISDIR(st.stx_mode)) {
    info.attributes = attribute::kDirectory;
  } else {
    // Read-only means that nobody has a write bit, not that this process may not write: mode 0444
    // is read-only, 0464 is not.
    info.attributes = (st.stx_mode & kWriteBits) == 0 ? attribute::kReadOnly : attribute::kArchive;
    // A file of 4 GiB or more shows the largest 32-bit size instead of wrapping round to a small
    // one; host_size below keeps the true size.
    info.size = static_cast<uint32_t>(std::min<uint64_t>(st.stx_size, UINT32_MAX));
  }
  if (dot_file) info.attributes |= attribute::kHidden;
  info.plain_file = S_ISREG(st.stx_mode);
  const timespec modified{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
  const auto given =
      GivenDosStamp(makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, modified);
  const PackedDateTime stamp = given.value_or(PackHostTime(st.stx_mtime.tv_sec));
  info.date = stamp.date;
  info.time = stamp.time;
  info.host_size = st.stx_size;
  info.modified_seconds = st.stx_mtime.tv_sec;
  info.given_stamp = given.has_value();
  return info;
}

// The fields of a stat that InfoOf reads, as statx gives them.
struct statx StatxOf(const struct stat& st) {
  struct statx sx = {};
  sx.stx_mode = static_cast<uint16_t>(st.st_mode);
  sx.stx_size = static_cast<uint64_t>(st.st_size);
  sx.stx_ino = st.st_ino;
  sx.stx_mtime.tv_sec = st.st_mtim.tv_sec;
  sx.stx_mtime.tv_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  sx.stx_dev_major = major(st.st_dev);
  sx.stx_dev_minor = minor(st.st_dev);
  return sx;
}

}  // namespace

// Times outside the DOS range are clamped to its first or last moment. 2024-03-15 13:45:31 local
// time packs to date (44 << 9) | (3 << 5) | 15 = 586Fh and time (13 << 11) | (45 << 5) | 15 =
// 6DAFh; the odd second is lost.
PackedDateTime PackHostTime(std::time_t when) {
  std::tm local{};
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

// Compares whole path components, so /srv/cd2 does not lie within /srv/cd, while the root itself
// does. Nothing is resolved here: links or ".." must be gone from both paths before.
bool LiesWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool WithinDrive(const std::filesystem::path& host, const std::filesystem::path& drive_root) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(host, error);
  return !error && LiesWithin(target, drive_root);
}

std::optional<EntryInfo> InspectEntry(const std::filesystem::path& dir, std::string_view host_name,
                                      const std::filesystem::path& drive_root, Links links,
                                      int dir_fd) {
  const bool dot_file = IsDotFile(host_name);
  const auto path = [&] { return dir.native() + "/" + std::string(host_name); };
  struct statx st = {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  if (dir_fd >= 0) {
    char name[NAME_MAX + 1];
    // The name need not end in a NUL, so it is copied; this check leaves room for the NUL in the
    // buffer.
    if (host_name.size() > NAME_MAX) return std::nullopt;
    std::copy(host_name.begin(), host_name.end(), name);
    name[host_name.size()] = '\0';
    if (statx(dir_fd, name, flags, kLooked, &st) != 0) return std::nullopt;
  } else if (statx(AT_FDCWD, path().c_str(), flags, kLooked, &st) != 0) {
    return std::nullopt;
  }
  if (S_ISLNK(st.stx_mode)) {
    const std::string host = path();
    struct statx target = {};
    if (WithinDrive(host, drive_root) &&
        statx(AT_FDCWD, host.c_str(), AT_NO_AUTOMOUNT, kLooked, &target) == 0 &&
        (links == Links::kFollow || !S_ISDIR(target.stx_mode))) {
      EntryInfo info = InfoOf(target, dot_file);
      info.link = true;
      return info;
    }
    // A link that leads off the drive, nowhere, or to a directory when links are not followed is
    // shown as an empty plain file, so the entry stays visible without giving away its target.
    st.stx_mode = static_cast<uint16_t>(S_IFREG | (st.stx_mode & ~S_IFMT));
    st.stx_size = 0;
    EntryInfo info = InfoOf(st, dot_file);
    info.outside_drive = true;
    info.link = true;
    return info;
  }
  return InfoOf(st, dot_file);
}

std::optional<EntryInfo> OpenEntry(const std::filesystem::path& dir, std::string_view host_name,
                                   const std::filesystem::path& drive_root, int open_flags,
                                   std::shared_ptr<OpenedEntry>& opened) {
  const std::string path = dir.native() + "/" + std::string(host_name);
  auto entry = std::make_shared<OpenedEntry>();
  // O_NOFOLLOW makes a link fail here and go to InspectEntry, and O_NONBLOCK keeps a FIFO without
  // a writer from stalling the open.
  entry->fd =
      Descriptor(open(path.c_str(), open_flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!entry->fd.ok() && errno == ENOENT) return std::nullopt;
  if (!entry->fd.ok() || fstat(entry->fd.get(), &entry->st) != 0)
    return InspectEntry(dir, host_name, drive_root);
  EntryInfo info = InfoOf(StatxOf(entry->st), IsDotFile(host_name));
  // Only a plain file is handed over; otherwise `opened` stays as the caller left it, even though
  // an entry is returned.
  if (info.plain_file) {
    entry->stamp = {info.date, info.time};
    opened = std::move(entry);
  }
  return info;
}

}  // namespace machine
