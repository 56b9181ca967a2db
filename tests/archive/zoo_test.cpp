/*
 * Tests archive::ReadZoo on fixture archives, on damaged copies of them and on archives laid out
 * anew from their parts. The intact fixtures are compared with the manifest; the other tests edit
 * the bytes at offsets found through FirstEntry and FirstData, read them into a RecordingSink and
 * check the members and problems. A type 2 directory entry carries its own CRC, so a test that
 * edits one and wants the reader to get past that check must call FixEntryCrc after its last edit.
 */
#include "archive/zoo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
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
  // Each pass shortens the path by eight characters, so the loop ends. "__Parent__/license"
  // becomes "../license".
  for (size_t at; (at = path.find(parent)) != std::string::npos;)
    path.replace(at, parent.size(), "..");
  return path;
}

TEST(Zoo, FixturesDecodeToTheManifest) {
  // Rows keep their manifest order within an archive and are matched to members by index, so the
  // manifest must list members in the order ReadZoo delivers them.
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
    // Stops before the loop would index past the end of a shorter member list.
    ASSERT_EQ(sink.members.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& m = sink.members[i];
      EXPECT_TRUE(m.ended && m.ok) << m.reason;
      EXPECT_EQ(archive::MemberPath(m.info), StoredPath(rows[i].member));
      EXPECT_EQ(m.info.original_size, rows[i].size);
      EXPECT_EQ(m.bytes.size(), rows[i].size);
      EXPECT_EQ(testing_support::Sha256Prefix(m.bytes), rows[i].sha256_prefix);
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
  // Clears the first archive's member, which would otherwise still be members[0].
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
  // rfind from position 0 can match just at the start, which makes this a prefix test. The problem
  // names the member with its directory.
  EXPECT_EQ(result.problems[0].rfind("../license: bad CRC", 0), 0u) << result.problems[0];
  // The bad CRC shows after the data is decoded, so the member is still in the sink, closed with
  // `ok` false.
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_TRUE(sink.members[0].ended);
  EXPECT_FALSE(sink.members[0].ok);
}

// Offsets of the first directory entry and of its member's data.
size_t FirstEntry(const std::vector<uint8_t>& zoo) { return Le32(zoo, 24); }
// Follows the header's offset to the entry and the entry's offset to the data. Both are read from
// the current bytes on each call, so editing either field changes what these helpers return.
size_t FirstData(const std::vector<uint8_t>& zoo) { return Le32(zoo, FirstEntry(zoo) + 10); }

// Rewrites the directory entry CRC of a type 2 entry after a change to it.
void FixEntryCrc(std::vector<uint8_t>& zoo, size_t entry) {
  // The CRC covers the 56 fixed bytes and the variable part, whose length is at offset 51. With a
  // length of 31 that is 87 bytes, so the length must be final before this runs.
  const size_t size = 56 + Le16(zoo, entry + 51);
  // The CRC field lies inside the range it covers and counts as zero there; leaving the old value
  // in would give a different sum.
  zoo[entry + 54] = zoo[entry + 55] = 0;
  archive::Crc16Arc crc;
  crc.Update(std::span(zoo).subspan(entry, size));
  zoo[entry + 54] = static_cast<uint8_t>(crc.value());
  zoo[entry + 55] = static_cast<uint8_t>(crc.value() >> 8);
}

// One edit to a fixture's bytes and the text that the first reported problem must contain.
struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8_t>&);
  const char* reason;  // part of the one expected problem
};

// Edits inside the entry differ in whether they repair its CRC: those aimed at a later check do,
// the CRC case must not, and the unknown type is reported even with a stale CRC.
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
       // Without the repaired CRC the reader would report the entry as damaged and the method
       // would not be reached.
       z[FirstEntry(z) + 5] = 7;
       FixEntryCrc(z, FirstEntry(z));
     },
     "license: unknown packing method 7"},
    {"unknown directory entry type", [](std::vector<uint8_t>& z) { z[FirstEntry(z) + 4] = 3; },
     "unknown directory entry type 3"},
    {"damaged directory entry", [](std::vector<uint8_t>& z) { z[FirstEntry(z) + 20] ^= 1; },
     "directory entry CRC error"},
    {"first-entry offset and its check disagree", [](std::vector<uint8_t>& z) { z[28] ^= 1; },
     "ZOO header damaged"},
    {"chain pointing backwards",
     [](std::vector<uint8_t>& z) {
       // Sets the low three bytes of the next-entry offset to 10, 0, 0. The fourth is left alone
       // and has to be 0 already for the offset to read as 10.
       z[FirstEntry(z) + 6] = 10, z[FirstEntry(z) + 7] = z[FirstEntry(z) + 8] = 0;
       FixEntryCrc(z, FirstEntry(z));
     },
     "points back to offset 10"},
};

TEST(Zoo, DamagedArchivesFailWithReasons) {
  // Running the table over three fixtures puts each kind of damage through LZW, LZH and stored
  // data.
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
      // Whatever the damage, a member that was begun must also be closed.
      for (const auto& m : sink.members) EXPECT_TRUE(m.ended);
    }
  }
}

// An old (type 1) entry has no variable part: no long name, no directory, no entry CRC.
TEST(Zoo, OldEntryType) {
  std::vector<uint8_t> zoo = ReadFixture("ZOO/HIGHPER.ZOO");
  // The entry's CRC is not repaired after this edit, as the reader should no longer look for one.
  zoo[FirstEntry(zoo) + 4] = 1;
  zoo[FirstEntry(zoo) + 54] ^= 0xFF;  // the type 2 entry CRC, unread now
  RecordingSink sink;
  EXPECT_TRUE(archive::ReadZoo(zoo, sink).ok);
  ASSERT_EQ(sink.members.size(), 1u);
  // As a type 2 entry the same member is "../license"; here the directory must be missing.
  EXPECT_EQ(archive::MemberPath(sink.members[0].info), "license");
  EXPECT_EQ(sink.members[0].bytes.size(), 11357u);
}

// Puts a little-endian value of `bytes` bytes at `at`.
void Put(std::vector<uint8_t>& zoo, size_t at, uint32_t value, int bytes) {
  // Overwrites bytes that already exist, so the vector must reach at least `at` + `bytes`. Writing
  // 31 in two bytes gives 1F 00.
  for (int i = 0; i < bytes; ++i) zoo[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The name lengths at the start of a variable part, and what follows them.
std::string Names(uint8_t long_name, uint8_t directory, std::string_view text = {}) {
  // The braces make a string of two characters; with parentheses the first value would be taken as
  // a repeat count. Text holding zero bytes must come as a string_view with an explicit length, or
  // it ends at the first zero.
  return std::string{static_cast<char>(long_name), static_cast<char>(directory)} +
         std::string(text);
}

// ZOO/VARLEN0.ZOO laid out again with `after` behind its entry's fixed part, of which the
// first `length` bytes are the variable part.
std::vector<uint8_t> WithVariableBytes(uint16_t length, const std::string& after) {
  // The result is the archive up to the end of the fixed part, then `after`, the leader, the
  // member's data and the rest of the archive. Since the data and the closing entry move, both
  // offsets in the entry are rewritten.
  const std::vector<uint8_t> one = ReadFixture("ZOO/VARLEN0.ZOO");
  const size_t entry = FirstEntry(one);
  const size_t data = FirstData(one);
  const size_t end = Le32(one, entry + 6);
  std::vector<uint8_t> zoo(one.begin(), one.begin() + static_cast<ptrdiff_t>(entry + 56));
  // The explicit length keeps the zero byte at the end of the leader.
  const std::string leader("@)#(\0", 5);  // what zoo writes before a member's data
  zoo.insert(zoo.end(), after.begin(), after.end());
  zoo.insert(zoo.end(), leader.begin(), leader.end());
  // The current size is the place where the data is about to go, so this must come before the
  // insert below it. The next-entry offset is set the same way.
  Put(zoo, entry + 10, static_cast<uint32_t>(zoo.size()), 4);
  zoo.insert(zoo.end(), one.begin() + static_cast<ptrdiff_t>(data),
             one.begin() + static_cast<ptrdiff_t>(end));
  Put(zoo, entry + 6, static_cast<uint32_t>(zoo.size()), 4);
  zoo.insert(zoo.end(), one.begin() + static_cast<ptrdiff_t>(end), one.end());
  // `after` may be longer than `length`; the surplus then lies behind the entry and outside its
  // CRC. The length is written before the CRC because it decides how far the CRC reaches.
  Put(zoo, entry + 51, length, 2);
  FixEntryCrc(zoo, entry);
  return zoo;
}

// zoo 2.10 reads a type 2 entry's long-name length only from a variable part of length 1 or
// more, and its directory length only from one of 2 or more; zoo 1.x wrote entries of
// length 0 with other bytes behind them.
TEST(Zoo, NameLengthsCountOnlyInsideTheVariableBytes) {
  // "Hello World.txt" with its zero is 16 bytes and the directory with its zero is 5, so with the
  // two length bytes this string has 23.
  const std::string both = Names(16, 5, std::string_view("Hello World.txt\0A\\BC\0", 21));
  struct Case {
    const char* what;
    uint16_t length;
    std::string after;
    std::string name, directory;
    const char* problem;  // part of the one expected problem; none: the member decodes
  };
  // The lengths follow from the parts: 18 is 2 + 16, 6 is 2 + 4, and 31 is 2 + 16 + 5 + 8. A
  // length of 7 can't hold the 23 bytes of `both`. In the first two cases the stray bytes would
  // read as large name lengths if they were counted. The stored backslash in A\BC comes back as a
  // slash.
  const Case cases[] = {
      {"length 0, other bytes behind the fixed part", 0, "@)", "HELLO.TXT", "", nullptr},
      {"length 1, no long name, a byte after it", 1, Names(0, ')'), "HELLO.TXT", "", nullptr},
      {"length 1, a long name outside it", 1, Names(6, 0, std::string_view("Hello\0", 6)), "", "",
       "long name and directory overrun the entry"},
      {"length 2, no names", 2, Names(0, 0), "HELLO.TXT", "", nullptr},
      {"length 2, a directory outside it", 2, Names(0, 3, "SUB"), "", "",
       "long name and directory overrun the entry"},
      {"a long name", 18, Names(16, 0, std::string_view("Hello World.txt\0", 16)),
       "Hello World.txt", "", nullptr},
      {"a directory", 6, Names(0, 4, std::string_view("SUB\0", 4)), "HELLO.TXT", "SUB", nullptr},
      {"both, with system id, attributes and generation data", 31, both + std::string(8, '\0'),
       "Hello World.txt", "A/BC", nullptr},
      {"both, longer than the variable part", 7, both, "", "",
       "long name and directory overrun the entry"},
  };
  const std::string text = "hello from a zoo 1.x style entry\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    const archive::ReadResult result = archive::ReadZoo(WithVariableBytes(c.length, c.after), sink);
    if (c.problem) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.problems.size(), 1u);
      // A loop instead of problems[0], so an empty list fails the count above without being
      // indexed.
      for (const std::string& problem : result.problems)
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      // An entry whose names overrun it yields no member at all, not one that ended badly.
      EXPECT_TRUE(sink.members.empty());
      continue;
    }
    EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems[0]);
    EXPECT_EQ(sink.members.size(), 1u);
    for (const auto& m : sink.members) {
      EXPECT_TRUE(m.ended && m.ok) << m.reason;
      EXPECT_EQ(m.info.name, c.name);
      EXPECT_EQ(m.info.directory, c.directory);
      EXPECT_EQ(std::string(m.bytes.begin(), m.bytes.end()), text);
    }
  }
}

// Deleted entries are passed over; the chain goes on behind them.
TEST(Zoo, DeletedEntryIsSkipped) {
  std::vector<uint8_t> zoo = ReadFixture("ZOO/DEFAULT.ZOO");
  // Marks the entry as deleted. The flag is covered by the entry CRC, which is therefore repaired
  // next.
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
  // The first entry's next offset leads to the closing entry, as the fixture holds one member.
  const size_t terminator = Le32(original, first + 6);
  const size_t entry_size = 56 + Le16(original, first + 51);
  // Behind the 56 fixed bytes come the two name lengths and five more bytes. This offset holds
  // just because both names are empty; a name would push the flags further back.
  const size_t flags = first + 56 + 2 + 5;  // no long name, no directory
  struct Case {
    const char* what;
    bool generations_on;
    // 0x81 and 0xC2 both have the top bit set, but 0xC2 alone has 0x40, and its entry is the one
    // expected when generations are on.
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
    // The two values differ in bit 0x80 alone, the archive's switch for generations.
    zoo[41] = c.generations_on ? 0x83 : 0x03;
    // A second entry of the same name, and a new end of the chain after it.
    const size_t second = zoo.size();
    // The copy keeps the first entry's data offset, so both entries decode the same data and no
    // second copy of it is needed. Both inserts take their bytes from `original`, because growing
    // `zoo` can invalidate iterators into it.
    zoo.insert(zoo.end(), original.begin() + first, original.begin() + first + entry_size);
    const size_t end = zoo.size();
    zoo.insert(zoo.end(), original.begin() + terminator, original.end());
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) zoo[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The chain now runs from the first entry to the second and on to the copied closing entry;
    // the old closing entry stays in the file but is no longer linked.
    put32(first + 6, static_cast<uint32_t>(second));
    put32(second + 6, static_cast<uint32_t>(end));
    // The names are equal, so the dates are what tells which entry was delivered.
    zoo[first + 14] = 0x34, zoo[first + 15] = 0x12;  // dates 1234h and 4321h
    zoo[second + 14] = 0x21, zoo[second + 15] = 0x43;
    zoo[flags] = c.older_flags;
    // The copy has the same layout, so its flags sit at the same distance from its start, 63
    // bytes.
    zoo[second + (flags - first)] = c.newer_flags;
    // Links, dates and flags all lie under the entry CRCs, so both are computed after the last
    // edit.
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
    // Compares the order too: without generations the members must come in chain order, 1234h
    // before 4321h.
    EXPECT_EQ(dates, c.dates);
  }
}

}  // namespace
