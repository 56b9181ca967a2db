#include "archive/zoo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/member_delivery.h"
#include "tests/archive/fixture_bytes.h"
#include "tests/archive/fixture_manifest.h"
#include "tests/archive/recording_sink.h"

namespace {

using archive_test::Le16;
using archive_test::Le32;
using archive_test::ReadFixture;
using archive_test::RecordingSink;

// The manifest's extractor writes a `..` directory as `__Parent__`.
std::string StoredPath(std::string path) {
  const std::string parent = "__Parent__";
  for (size_t at; (at = path.find(parent)) != std::string::npos;)
    path.replace(at, parent.size(), "..");
  return path;
}

TEST(Zoo, FixturesDecodeToTheManifest) {
  std::map<std::string, std::vector<archive_test::ManifestRow>> by_archive;
  for (const auto& row : archive_test::ReadManifest())
    if (row.archive.starts_with("ZOO/") && !row.archive.starts_with("ZOO/damaged/"))
      by_archive[row.archive].push_back(row);
  ASSERT_EQ(by_archive.size(), 6u);
  for (const auto& [name, rows] : by_archive) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> zoo = ReadFixture(name);
    RecordingSink sink;
    archive::ReadResult result = archive::ReadZoo(zoo, sink);
    EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems[0]);
    ASSERT_EQ(sink.members.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& m = sink.members[i];
      EXPECT_TRUE(m.ended && m.ok) << m.reason;
      EXPECT_EQ(archive::MemberPath(m.info), StoredPath(rows[i].member));
      EXPECT_EQ(m.info.original_size, rows[i].size);
      EXPECT_EQ(m.bytes.size(), rows[i].size);
      EXPECT_EQ(archive_test::Sha256Prefix(m.bytes), rows[i].sha256_prefix);
      EXPECT_EQ(archive_test::DosDateTimeText(m.info.dos_date, m.info.dos_time), rows[i].date_time);
    }
  }
}

TEST(Zoo, LongNameAndDirectoryAsStored) {
  std::vector<uint8_t> zoo = ReadFixture("ZOO/ZOODATA.ZOO");
  RecordingSink sink;
  ASSERT_TRUE(archive::ReadZoo(zoo, sink).ok);
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_EQ(sink.members[0].info.name, "dancing to chips.mod");  // short name: dancingf.mod
  EXPECT_EQ(sink.members[0].info.directory, "");
  EXPECT_EQ(sink.members[0].info.method, "LZW");
  zoo = ReadFixture("ZOO/HIGHPER.ZOO");
  sink = {};
  ASSERT_TRUE(archive::ReadZoo(zoo, sink).ok);
  EXPECT_EQ(sink.members[0].info.name, "license");
  EXPECT_EQ(sink.members[0].info.directory, "..");
  EXPECT_EQ(sink.members[0].info.method, "LZH");
}

TEST(Zoo, BadCrcFixtureFails) {
  std::vector<uint8_t> zoo = ReadFixture("ZOO/damaged/BADCRC.ZOO");
  RecordingSink sink;
  archive::ReadResult result = archive::ReadZoo(zoo, sink);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].rfind("../license: CRC error", 0), 0u) << result.problems[0];
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_TRUE(sink.members[0].ended);
  EXPECT_FALSE(sink.members[0].ok);
}

// Offsets of the first directory entry and of its member's data.
size_t FirstEntry(const std::vector<uint8_t>& zoo) { return Le32(zoo, 24); }
size_t FirstData(const std::vector<uint8_t>& zoo) { return Le32(zoo, FirstEntry(zoo) + 10); }

// Rewrites the directory entry CRC of a type 2 entry after a change to it.
void FixEntryCrc(std::vector<uint8_t>& zoo, size_t entry) {
  const size_t size = 56 + Le16(zoo, entry + 51);
  zoo[entry + 54] = zoo[entry + 55] = 0;
  archive::Crc16Arc crc;
  crc.Update(std::span(zoo).subspan(entry, size));
  zoo[entry + 54] = static_cast<uint8_t>(crc.value());
  zoo[entry + 55] = static_cast<uint8_t>(crc.value() >> 8);
}

struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8_t>&);
  const char* reason;  // part of the one expected problem
};

const Damage kDamages[] = {
    {"flipped data byte", [](std::vector<uint8_t>& z) { z[FirstData(z) + 700] ^= 0x20; },
     "license"},
    {"archive cut in the member data",
     [](std::vector<uint8_t>& z) { z.resize(FirstData(z) + 1000); }, "beyond the end"},
    {"archive cut before the closing entry",
     [](std::vector<uint8_t>& z) { z.resize(z.size() - 20); }, "beyond the end of the archive"},
    {"archive cut in its header", [](std::vector<uint8_t>& z) { z.resize(30); }, "not a ZOO"},
    {"unknown method",
     [](std::vector<uint8_t>& z) {
       z[FirstEntry(z) + 5] = 7;
       FixEntryCrc(z, FirstEntry(z));
     },
     "license: unknown method 7"},
    {"unknown directory entry type", [](std::vector<uint8_t>& z) { z[FirstEntry(z) + 4] = 3; },
     "unknown directory entry type 3"},
    {"damaged directory entry", [](std::vector<uint8_t>& z) { z[FirstEntry(z) + 20] ^= 1; },
     "directory entry CRC error"},
    {"first-entry offset and its check disagree", [](std::vector<uint8_t>& z) { z[28] ^= 1; },
     "ZOO header damaged"},
    {"chain pointing backwards",
     [](std::vector<uint8_t>& z) {
       z[FirstEntry(z) + 6] = 10, z[FirstEntry(z) + 7] = z[FirstEntry(z) + 8] = 0;
       FixEntryCrc(z, FirstEntry(z));
     },
     "points back to offset 10"},
};

TEST(Zoo, DamagedArchivesFailWithReasons) {
  for (const char* fixture : {"ZOO/DEFAULT.ZOO", "ZOO/HIGHPER.ZOO", "ZOO/STORE.ZOO"}) {
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(fixture) + ", " + d.what);
      std::vector<uint8_t> zoo = ReadFixture(fixture);
      d.apply(zoo);
      RecordingSink sink;
      archive::ReadResult result = archive::ReadZoo(zoo, sink);
      EXPECT_FALSE(result.ok);
      ASSERT_FALSE(result.problems.empty());
      EXPECT_NE(result.problems[0].find(d.reason), std::string::npos) << result.problems[0];
      for (const auto& m : sink.members) EXPECT_TRUE(m.ended);
    }
  }
}

// An old (type 1) entry has no variable part: no long name, no directory, no entry CRC.
TEST(Zoo, OldEntryType) {
  std::vector<uint8_t> zoo = ReadFixture("ZOO/HIGHPER.ZOO");
  zoo[FirstEntry(zoo) + 4] = 1;
  zoo[FirstEntry(zoo) + 54] ^= 0xFF;  // the type 2 entry CRC, unread now
  RecordingSink sink;
  EXPECT_TRUE(archive::ReadZoo(zoo, sink).ok);
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_EQ(archive::MemberPath(sink.members[0].info), "license");
  EXPECT_EQ(sink.members[0].bytes.size(), 11357u);
}

// Deleted entries are passed over; the chain goes on behind them.
TEST(Zoo, DeletedEntryIsSkipped) {
  std::vector<uint8_t> zoo = ReadFixture("ZOO/DEFAULT.ZOO");
  zoo[FirstEntry(zoo) + 30] = 1;
  FixEntryCrc(zoo, FirstEntry(zoo));
  RecordingSink sink;
  EXPECT_TRUE(archive::ReadZoo(zoo, sink).ok);
  EXPECT_TRUE(sink.members.empty());
}

// Generations: zoo x extracts, of the entries of one name, the one flagged as the latest
// generation, when the archive has generations on; otherwise every entry.
TEST(Zoo, TheLatestGenerationIsTheMember) {
  const std::vector<uint8_t> original = ReadFixture("ZOO/DEFAULT.ZOO");
  const size_t first = FirstEntry(original);
  const size_t terminator = Le32(original, first + 6);
  const size_t entry_size = 56 + Le16(original, first + 51);
  const size_t flags = first + 56 + 2 + 5;  // no long name, no directory
  struct Case {
    const char* what;
    bool generations_on;
    uint8_t older_flags, newer_flags;
    std::vector<uint16_t> dates;  // of the members delivered
  };
  const Case cases[] = {
      {"generations", true, 0x81, 0xC2, {0x4321}},
      {"generations off in the archive", false, 0x81, 0xC2, {0x1234, 0x4321}},
      {"no generation flags", true, 0x00, 0x00, {0x1234, 0x4321}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> zoo = original;
    zoo[41] = c.generations_on ? 0x83 : 0x03;
    // A second entry of the same name, and a new end of the chain after it.
    const size_t second = zoo.size();
    zoo.insert(zoo.end(), original.begin() + first, original.begin() + first + entry_size);
    const size_t end = zoo.size();
    zoo.insert(zoo.end(), original.begin() + terminator, original.end());
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) zoo[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(first + 6, static_cast<uint32_t>(second));
    put32(second + 6, static_cast<uint32_t>(end));
    zoo[first + 14] = 0x34, zoo[first + 15] = 0x12;  // dates 1234h and 4321h
    zoo[second + 14] = 0x21, zoo[second + 15] = 0x43;
    zoo[flags] = c.older_flags;
    zoo[second + (flags - first)] = c.newer_flags;
    FixEntryCrc(zoo, first);
    FixEntryCrc(zoo, second);
    RecordingSink sink;
    const archive::ReadResult result = archive::ReadZoo(zoo, sink);
    EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems[0]);
    std::vector<uint16_t> dates;
    for (const auto& m : sink.members) {
      EXPECT_TRUE(m.ok) << m.reason;
      EXPECT_EQ(m.info.name, "license");
      dates.push_back(m.info.dos_date);
    }
    EXPECT_EQ(dates, c.dates);
  }
}

}  // namespace
