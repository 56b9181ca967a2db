/*
 * Picks an archive format from a file's name, then checks the file's first bytes against that
 * format's marker. One table drives the name test, the byte test and the words of the message, so
 * the three agree. The pass-over check runs the marker test and prints its line only for a file
 * that was read and lacks the marker.
 */
#include "driver/archive_marker.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "driver/failure_notes.h"

namespace driver {
namespace {

using runtime::Text;

struct Marker {
  ArchiveFormat format;
  const char* name_mark;  // what the name holds
  std::string_view at_start;
  // A second part of the marker at an offset, empty for none.
  size_t tag_offset;
  std::string_view tag;
  const char* words;
};

// The tag FDC4A7DC as it lies in the file, lowest byte first; at offset 20 its four bytes end
// exactly at kMarkerSpan, 24.
constexpr std::string_view kZooTag = "\xDC\xA7\xC4\xFD";

// In the order in which the name is tested.
constexpr std::array<Marker, 4> kMarkers{{
    {ArchiveFormat::kPak, ".PAK", "\x1A", 0, {}, "a PAK archive's marker, the byte 1Ah"},
    {ArchiveFormat::kZoo, ".ZOO", "ZOO", 20, kZooTag,
     "a ZOO archive's marker, the text ZOO and the tag FDC4A7DC at offset 20"},
    {ArchiveFormat::kMdcd, ".MD", "MDmd", 0, {}, "an MDCD archive's marker MDmd"},
    {ArchiveFormat::kArc, ".ARC", "\x1A", 0, {}, "an ARC archive's marker, the byte 1Ah"},
}};

const Marker& MarkerOf(ArchiveFormat format) {
  for (const Marker& marker : kMarkers)
    if (marker.format == format) return marker;
  return kMarkers.back();
}

}  // namespace

ArchiveFormat FormatOfName(const Text& archive_name) {
  // The last row is left out because it is the fallback: ARC must stay last in the table.
  for (size_t i = 0; i + 1 < kMarkers.size(); ++i)
    if (runtime::FindText(archive_name, kMarkers[i].name_mark) != 0) return kMarkers[i].format;
  return ArchiveFormat::kArc;
}

bool BeginsWithMarker(ArchiveFormat format, std::string_view first_bytes) {
  const Marker& marker = MarkerOf(format);
  if (!first_bytes.starts_with(marker.at_start)) return false;
  // substr throws when its start lies past the end, so the offset is clamped: with 10 bytes read,
  // 20 becomes 10, the rest is empty and the tag does not match.
  return marker.tag.empty() || first_bytes.substr(std::min(marker.tag_offset, first_bytes.size()))
                                   .starts_with(marker.tag);
}

const char* MarkerWords(ArchiveFormat format) { return MarkerOf(format).words; }

MarkerTest TestMarker(const Text& archive_name, const Text& archive_path, FileStamp* stamp) {
  std::string first(kMarkerSpan, '\0');
  int16_t count = 0;
  int16_t result = 0;
  const std::string path = (archive_path + runtime::CharText(0)).bytes();
  if (stamp == nullptr)
    dos::ReadFileStart(path, first, count, result);
  else
    dos::ReadFileStartAndDate(path, first, count, result, stamp->month, stamp->day, stamp->year,
                              stamp->hour, stamp->minute, stamp->second);
  if (result != 0) return MarkerTest::kUnread;
  // Only the count bytes read are tested, not the NULs that fill the buffer behind a short file.
  return BeginsWithMarker(FormatOfName(archive_name),
                          std::string_view(first).substr(0, static_cast<size_t>(count)))
             ? MarkerTest::kMarked
             : MarkerTest::kUnmarked;
}

bool PassedOverAsNoArchive(const Text& archive_name, const Text& archive_path, FileStamp* stamp) {
  if (TestMarker(archive_name, archive_path, stamp) != MarkerTest::kUnmarked) return false;
  SayOf(archive_path,
        Text("is passed over: it does not begin with ") + MarkerWords(FormatOfName(archive_name)));
  return true;
}

}  // namespace driver
