/*
 * Puts host errno values, stat results and packed date and time words into the terms that DOS
 * programs know. The stat predicates only compare what the caller already looked up. CalendarOf
 * splits the packed words for both conversions to host time; LocalInstant also packs its result
 * again to check it.
 */
#include "machine/host/host_file.h"

#include <cerrno>

#include "machine/host/host_entry.h"

namespace machine {

ErrorCode DosErrorOf(int host_error) {
  switch (host_error) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EEXIST:
    case ENOTEMPTY:
      return dos_error::kAccessDenied;
    case EXDEV:
      return dos_error::kNotSameDevice;
    default:
      return dos_error::kAccessDenied;
  }
}

bool IsNoRoom(int host_error) {
  return host_error == ENOSPC || host_error == EDQUOT || host_error == EFBIG;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ContentsChanged(const struct stat& then, const struct stat& now) {
  return then.st_size != now.st_size || !SameTime(then.st_mtim, now.st_mtim);
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The fields are not range-checked: month 0 gives tm_mon -1. Date 0x5821 gives year 124 (2024),
// month 0 (January) and day 1.
std::tm CalendarOf(uint16_t date, uint16_t time) {
  std::tm fields = {};
  fields.tm_year = 80 + (date >> 9);
  fields.tm_mon = ((date >> 5) & 0x0F) - 1;
  fields.tm_mday = date & 0x1F;
  fields.tm_hour = time >> 11;
  fields.tm_min = (time >> 5) & 0x3F;
  fields.tm_sec = 2 * (time & 0x1F);
  fields.tm_isdst = -1;
  return fields;
}

std::time_t HostTimeOf(uint16_t date, uint16_t time) {
  std::tm local = CalendarOf(date, time);
  return std::mktime(&local);
}

std::optional<std::time_t> LocalInstant(uint16_t date, uint16_t time) {
  std::tm fields = CalendarOf(date, time);
  // The words are read as UTC first, then moved by the zone's offset: at 3600 seconds east, 12:00
  // becomes 11:00 UTC.
  const std::time_t as_utc = timegm(&fields);
  auto offset_at = [](std::time_t when) -> std::optional<long> {
    std::tm local = {};
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
    return local.tm_gmtoff;
  };
  const auto offset = offset_at(as_utc);
  if (!offset) return std::nullopt;
  const std::time_t when = as_utc - *offset;
  constexpr std::time_t kDay = 24 * 60 * 60;
  // The offset was looked up at as_utc, which is itself off by that offset, so it must also hold
  // at the result.
  if (offset_at(when) != offset || offset_at(when - kDay) != offset ||
      offset_at(when + kDay) != offset)
    return std::nullopt;
  // timegm carries impossible dates over, so 30 February comes back as a March date and is refused
  // here.
  const PackedDateTime back = PackHostTime(when);
  if (back.date != date || back.time != time) return std::nullopt;
  return when;
}

}  // namespace machine
