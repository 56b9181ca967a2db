// Whether a file that its name makes an archive begins as an archive of that format does:
// ARC and PAK with the byte 1Ah, ZOO with its text "ZOO" and its tag FDC4A7DC (little-endian)
// at offset 20, MDCD with "MDmd". A file without its format's marker (a README.MD) is no
// archive: it is passed over before anything is printed for it, with one line on standard
// error, and it neither fails nor counts. A damaged archive that begins with its marker is
// converted, and fails as any other.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace driver {

enum class ArchiveFormat { kPak, kZoo, kMdcd, kArc };

// The format that the name gives, tested in this order: ".PAK", ".ZOO", ".MD" anywhere in
// the name; ARC otherwise.
ArchiveFormat FormatOfName(const runtime::Text& archive_name);

// How many of a file's first bytes the test reads.
inline constexpr int16_t kMarkerSpan = 24;

// Whether the bytes, the start of a file, begin with the format's marker.
bool BeginsWithMarker(ArchiveFormat format, std::string_view first_bytes);

// "an MDCD archive's marker MDmd", for the line that passes a file over.
const char* MarkerWords(ArchiveFormat format);

enum class MarkerTest {
  kMarked,    // it begins with its format's marker
  kUnmarked,  // it can be read, and does not
  kUnread,    // it cannot be opened or read (a link out of the drive, a file that no one may
              // read): the conversion finds out why
};

// The file's date and time as the reading of its first bytes found them; -1 in the month
// and the hour when it could not be opened.
struct FileStamp {
  int16_t month = -1, day = 0, year = 0, hour = -1, minute = 0, second = 0;
};

// Reads the first bytes of the file at the path (drive, directory and name) and tests them
// against the marker of the format that the name gives; with `stamp`, gives the file's date
// and time from the same opening.
MarkerTest TestMarker(const runtime::Text& archive_name, const runtime::Text& archive_path,
                      FileStamp* stamp = nullptr);

// True when the file is no archive of its format by its first bytes, after one line on
// standard error that names it with its drive and directory and says that it is passed over
// ("C:\DL\README.MD is passed over: it does not begin with an MDCD archive's marker MDmd").
// False for a file that begins with its marker and for one that cannot be read.
bool PassedOverAsNoArchive(const runtime::Text& archive_name, const runtime::Text& archive_path,
                           FileStamp* stamp = nullptr);

}  // namespace driver
