// Writes a ZIP file, in order, in bounded memory: the older ZIP's member records as they are,
// byte for byte, copied from it, the new members' records after them, then the older central
// directory as it is with the new members' entries behind it, and an end record (ZIP64
// records too where the counts, sizes or places need them, and only then). Each new member
// is deflated or, where deflate does not make it smaller, stored: a small one whole, with
// libdeflate (a few members on a few threads at once); a large one from its file, in pieces
// of 1 MiB that libdeflate deflates each on its own, joined into one deflate stream
// (deflate_pieces.h); the pieces of all the large members are deflated on one line of
// threads, in order, ahead of the writer. Each member is marked as made on MS-DOS, with the
// DOS date and time of its file; its name marked as UTF-8 where it is so, and given the
// Info-ZIP Unicode path field too where it goes beyond ASCII.
#pragma once

#include <cstdint>
#include <filesystem>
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
  // When given, the contents are this file's instead, read as they are written: it must
  // hold file_size bytes, no more and no fewer.
  std::filesystem::path file = {};
  uint64_t file_size = 0;
  uint64_t size() const { return file.empty() ? contents.size() : file_size; }
};

// The counts and the sizes and places at or above which a field takes its ZIP64 form: those
// that its field cannot hold, unless a test asks for less.
struct ZipLimits {
  uint64_t count = 0xFFFF;
  uint64_t field = 0xFFFFFFFF;
};

// What WriteZip wrote: the CRC-32 of the older ZIP's member records and of its central
// directory, as it read them, and the new members' entries as their central records state
// them.
struct ZipWritten {
  uint32_t older_records_crc = 0;
  uint32_t older_directory_crc = 0;
  std::vector<ZipEntry> members;
};

// Writes the new ZIP into `out`: `older` (none for no older ZIP) with its directory as read,
// and the members; nullopt and why (a phrase: "not enough memory", "A.TXT cannot be read:
// ...") when it cannot be made. The members are deflated on at most DeflateThreads(members,
// threads) threads; the bytes are the same whatever their number.
std::optional<ZipWritten> WriteZip(const ByteSource* older, const ZipDirectory& older_directory,
                                   const std::vector<NewMember>& members, ByteSink& out,
                                   std::string& why, const ZipLimits& limits = {},
                                   unsigned threads = 0);

// The new ZIP's bytes, in memory: `older` (with its directory as read) and the members; nullopt and
// why (a phrase: "not enough memory") when they cannot be made. An empty older ZIP is none. The
// members are deflated on DeflateThreads(members, threads) threads; the bytes are the same whatever
// their number.
std::optional<std::vector<uint8_t>> BuildZip(std::span<const uint8_t> older,
                                             const ZipDirectory& older_directory,
                                             const std::vector<NewMember>& members,
                                             std::string& why, const ZipLimits& limits = {},
                                             unsigned threads = 0);

// The threads to deflate on that the environment sets (VORT_ZIP_THREADS, a number above 0),
// or else the machine's cores.
unsigned ZipThreadSetting();

// How many threads deflate the members: `threads` (the setting where 0), but no more than
// the machine's cores nor the members, and one for each 4 KiB of them at least; one for
// a single member or a few tiny ones.
unsigned DeflateThreads(const std::vector<NewMember>& members, unsigned threads = 0);

}  // namespace tools
