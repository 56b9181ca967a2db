/*
 * Checks how an archive's format is told from its name, and whether its first bytes bear that
 * format's marker.
 */
#include "driver/archive_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using driver::ArchiveFormat;

// X.PAK.ZOO shows that the order of the tests decides, not the last extension: PAK is tried before
// ZOO.
TEST(ArchiveMarker, TheNameGivesTheFormatInTheConversionsOrder) {
  const std::vector<std::pair<const char*, ArchiveFormat>> cases = {
      {"X.ARC", ArchiveFormat::kArc},  {"X.PAK", ArchiveFormat::kPak},
      {"X.ZOO", ArchiveFormat::kZoo},  {"X.MD", ArchiveFormat::kMdcd},
      {"X.MDB", ArchiveFormat::kMdcd}, {"X.PAK.ZOO", ArchiveFormat::kPak},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(driver::FormatOfName(name), format) << name;
}

TEST(ArchiveMarker, EachFormatBeginsWithItsOwnMarker) {
  // The size is explicit because the header contains NULs: 17 characters of text, 0x1A, two NULs
  // and the four tag bytes make 24.
  const std::string zoo_header = std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24);
  struct Case {
    ArchiveFormat format;
    std::string bytes;
    bool marked;
  };
  // For ARC the single byte 0x1A is enough, whereas ZOO needs its text and the full tag, and MDCD
  // all four letters. The README row is a text file that may also bear the name .MD.
  const std::vector<Case> cases = {
      {ArchiveFormat::kArc, "\x1A\x02", true},
      {ArchiveFormat::kArc, "\x1A", true},
      {ArchiveFormat::kArc, "PK\x03\x04", false},
      {ArchiveFormat::kArc, "", false},
      {ArchiveFormat::kPak, "\x1A\x0B", true},
      {ArchiveFormat::kPak, "MDmd", false},
      {ArchiveFormat::kZoo, zoo_header, true},
      {ArchiveFormat::kZoo, zoo_header.substr(0, 23), false},  // the tag cut short
      {ArchiveFormat::kZoo, "zoo" + zoo_header.substr(3), false},
      {ArchiveFormat::kZoo, "\x1A\x02", false},
      {ArchiveFormat::kMdcd, "MDmd\x0A\x01", true},
      {ArchiveFormat::kMdcd, "MDm", false},
      {ArchiveFormat::kMdcd, "# README\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(driver::BeginsWithMarker(c.format, c.bytes), c.marked)
        << driver::MarkerWords(c.format) << " / " << testing::PrintToString(c.bytes);
}

}  // namespace
