// What the host's file calls say, in MS-DOS terms: error codes, the read-only attribute,
// whether two looks at files saw one file unchanged, and host time stamps of packed date and
// time words.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "machine/services/dos_types.h"

namespace machine {

// The MS-DOS error code for an errno of open, unlink or rename.
ErrorCode DosErrorOf(int host_error);

// A write or a create that found no room: the disk, its directory or the quota is full.
bool IsNoRoom(int host_error);

// MS-DOS's read-only attribute: no write permission bit at all, whoever runs the program.
bool IsReadOnly(const struct stat& st);

// Whether two looks at files are of one file: its device and inode.
bool SameFile(const struct stat& a, const struct stat& b);
bool SameTime(const timespec& a, const timespec& b);
// Whether the contents may have changed between two looks at one file: a write changes the
// size or the modification time.
bool ContentsChanged(const struct stat& then, const struct stat& now);

// The calendar fields that packed date and time words name (tm_isdst -1: whatever the zone
// says for that day).
std::tm CalendarOf(uint16_t date, uint16_t time);

// The host time of packed date and time words, read as local time.
std::time_t HostTimeOf(uint16_t date, uint16_t time);

// The instant of date and time words read as local time, as HostTimeOf gives it, found with
// localtime_r alone (mktime looks at the zone file again on every call, localtime_r once a
// process); nullopt for words that are no date or do not read back as themselves, and
// within a day of a change of the zone's offset, where a local time may name no instant or
// two.
std::optional<std::time_t> LocalInstant(uint16_t date, uint16_t time);

}  // namespace machine
