// Builds the bytes of a ZIP file in memory: the older ZIP's member records as they are, byte
// for byte, the new members' records after them, then the older central directory as it is
// with the new members' entries behind it, and an end record (ZIP64 records too where the
// counts, sizes or places need them, and only then). Each new member is deflated with
// libdeflate (the members on a few threads at once) or, where deflate does not make it
// smaller, stored; marked as made on MS-DOS, with the DOS date and time of its file; its
// name marked as UTF-8 where it is so, and given the Info-ZIP Unicode path field too where
// it goes beyond ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/archivers/zip_directory.h"

namespace tools {

struct NewMember {
  std::string name;        // in the DOS code page (CP437), unless utf8_name
  bool utf8_name = false;  // marked as UTF-8 (general purpose bit 11)
  std::span<const uint8_t> contents;
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
};

// The counts and the sizes and places at or above which a field takes its ZIP64 form: those
// that its field cannot hold, unless a test asks for less.
struct ZipLimits {
  uint64_t count = 0xFFFF;
  uint64_t field = 0xFFFFFFFF;
};

// The new ZIP's bytes: `older` (with its directory as read) and the members; nullopt and why
// (a phrase: "not enough memory") when they cannot be made. An empty older ZIP is none.
// The members are deflated on DeflateThreads(members, threads) threads; the bytes are the
// same whatever their number.
std::optional<std::vector<uint8_t>> BuildZip(std::span<const uint8_t> older,
                                             const ZipDirectory& older_directory,
                                             const std::vector<NewMember>& members,
                                             std::string& why, const ZipLimits& limits = {},
                                             unsigned threads = 0);

// The threads to deflate on that the environment sets (VORT_ZIP_THREADS, a number above 0),
// or else the machine's cores.
unsigned ZipThreadSetting();

// How many threads deflate the members: `threads` (the setting where 0), but no more than
// the machine's cores nor the members, and one for each 256 KiB of them at least; one for
// a single member or a few small ones.
unsigned DeflateThreads(const std::vector<NewMember>& members, unsigned threads = 0);

}  // namespace tools
