#include "machine/names/dos_stamp.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "machine/host/host_file.h"

namespace machine {
namespace {

struct Given {
  timespec modified;
  PackedDateTime stamp;
};

// The words given to files in this process, by device and inode.
struct Stamps {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, Given> given;
};

Stamps& GivenStamps() {
  static Stamps stamps;
  return stamps;
}

}  // namespace

int SetDosStamp(int fd, uint16_t date, uint16_t time) {
  const timespec times[2] = {{0, UTIME_OMIT}, {HostTimeOf(date, time), 0}};
  if (futimens(fd, times) != 0) return errno;
  struct stat st = {};
  if (fstat(fd, &st) != 0) return errno;
  Stamps& stamps = GivenStamps();
  const std::lock_guard<std::mutex> lock(stamps.mutex);
  stamps.given[{st.st_dev, st.st_ino}] = Given{st.st_mtim, PackedDateTime{date, time}};
  return 0;
}

namespace {

// Dates the file by the modification time alone where the words name one local instant that
// reads back as them: 0, or the errno; nullopt where they may not.
std::optional<int> DateAtInstant(int fd, uint16_t date, uint16_t time) {
  const auto when = LocalInstant(date, time);
  if (!when) return std::nullopt;
  const timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
  return futimens(fd, times) == 0 ? 0 : errno;
}

}  // namespace

int DateNewFile(int fd, uint16_t date, uint16_t time) {
  if (const auto dated = DateAtInstant(fd, date, time)) return *dated;
  return SetDosStamp(fd, date, time);
}

int DateOpenFile(int fd, dev_t device, ino_t inode, uint16_t date, uint16_t time) {
  const auto dated = DateAtInstant(fd, date, time);
  if (!dated) return SetDosStamp(fd, date, time);
  if (*dated != 0) return *dated;
  Stamps& stamps = GivenStamps();
  const std::lock_guard<std::mutex> lock(stamps.mutex);
  stamps.given.erase({device, inode});
  return 0;
}

std::optional<PackedDateTime> GivenDosStamp(dev_t device, ino_t inode, const timespec& modified) {
  Stamps& stamps = GivenStamps();
  const std::lock_guard<std::mutex> lock(stamps.mutex);
  const auto found = stamps.given.find({device, inode});
  if (found == stamps.given.end()) return std::nullopt;
  if (found->second.modified.tv_sec != modified.tv_sec ||
      found->second.modified.tv_nsec != modified.tv_nsec) {
    stamps.given.erase(found);  // stamped or written since, or another file of that inode
    return std::nullopt;
  }
  return found->second.stamp;
}

std::optional<PackedDateTime> GivenDosStamp(const struct stat& st) {
  return GivenDosStamp(st.st_dev, st.st_ino, st.st_mtim);
}

PackedDateTime DosStampOf(const struct stat& st) {
  return GivenDosStamp(st).value_or(PackHostTime(st.st_mtime));
}

}  // namespace machine
