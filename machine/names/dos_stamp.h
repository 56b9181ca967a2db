// The date and time words that files were given, kept as DOS keeps them in the directory
// entry. A host time stamp is an instant: a local time that the zone skips (the hour of a
// change to summer time) has none, and reads back an hour later. So the words given to a
// file are kept for it, by device and inode with the modification time that they set, and
// are its words for as long as that time stands; a file written or stamped since has the
// words of its host time again.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "machine/host/host_entry.h"

namespace machine {

// Sets the open file's modification time to the instant of the words, read as local time,
// and keeps the words for it; its access time stays. 0, or the errno of the failure.
int SetDosStamp(int fd, uint16_t date, uint16_t time);
// As SetDosStamp, for a file that no words were kept for: where the words name one local
// instant that reads back as them, the modification time alone says them, and nothing is kept.
int DateNewFile(int fd, uint16_t date, uint16_t time);
// As DateNewFile, for the open file of that device and inode; where the modification time
// alone says the words, words kept for the file before are forgotten.
int DateOpenFile(int fd, dev_t device, ino_t inode, uint16_t date, uint16_t time);

// The words given to the file whose device, inode and modification time these are, while
// that time is the one they set; nullopt for any other file.
std::optional<PackedDateTime> GivenDosStamp(dev_t device, ino_t inode, const timespec& modified);
std::optional<PackedDateTime> GivenDosStamp(const struct stat& st);

// The words of the file: those given to it, else its host time in local time.
PackedDateTime DosStampOf(const struct stat& st);

}  // namespace machine
