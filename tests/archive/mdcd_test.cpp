/*
 * Tests archive::ReadMdcd on archives assembled in memory. Lists of MdcdMember go through Archive
 * to become bytes, ReadMdcd decodes those into a RecordingSink, and the expectations compare what
 * the sink kept with the manifest or with a table. One test repacks members taken from ZOO
 * fixtures; the other starts from a tiny two-member archive and applies one change per case. A
 * change to the members happens before the archive is built, a change to the bytes afterwards.
 */
#include "archive/mdcd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/zoo.h"
#include "tests/archive/fixture_bytes.h"
#include "tests/archive/fixture_manifest.h"
#include "tests/archive/mdcd_builder.h"
#include "tests/archive/recording_sink.h"

namespace {

using archive_test::Le32;
using archive_test::ReadFixture;
using archive_test::RecordingSink;

using namespace mdcd_test;

// Gives the digest of the first manifest row for the archive. An archive without a row yields a
// text that can't equal a hex digest, so the comparison fails and shows why.
std::string ManifestSha(const std::string& archive) {
  for (const auto& row : archive_test::ReadManifest())
    if (row.archive == archive) return row.sha256_prefix;
  return "not in the manifest";
}

// The LZW streams of real ZOO members and a real stored member, repacked as MDCD members,
// decode to the manifest's bytes with their dates.
TEST(Mdcd, RealZooStreamsThroughTheMdcdReader) {
  const ZooMember lzw1 = FirstZooMember("ZOO/DEFAULT.ZOO");
  const ZooMember lzw2 = FirstZooMember("ZOO/ZOODATA.ZOO");
  const ZooMember stored = FirstZooMember("ZOO/STORE.ZOO");
  // The expected method names below rest on these three fixtures keeping their methods, so a
  // changed fixture stops the test here.
  ASSERT_EQ(lzw1.decoded.info.method, "LZW");
  ASSERT_EQ(lzw2.decoded.info.method, "LZW");
  ASSERT_EQ(stored.decoded.info.method, "stored");
  std::vector<MdcdMember> members = {FromZoo(lzw1, "LICENSE"), FromZoo(stored, "LICENSE.TXT"),
                                     FromZoo(lzw2, "DANCING.MOD")};
  members[1].header_size = 54;  // no path field at all
  RecordingSink sink;
  archive::ReadResult result = archive::ReadMdcd(Archive(members), sink);
  EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems[0]);
  ASSERT_EQ(sink.members.size(), 3u);
  // The three expectation arrays run in the order of `members`, with the stored member in the
  // middle, not in the order the fixtures were loaded.
  const std::string shas[] = {ManifestSha("ZOO/DEFAULT.ZOO"), ManifestSha("ZOO/STORE.ZOO"),
                              ManifestSha("ZOO/ZOODATA.ZOO")};
  const char* dates[] = {"2024-05-16 23:08:26", "2024-05-16 23:08:26", "2013-03-30 09:57:56"};
  const char* methods[] = {"LZW", "stored", "LZW"};
  for (size_t i = 0; i < 3; ++i) {
    const auto& m = sink.members[i];
    SCOPED_TRACE(members[i].name);
    EXPECT_TRUE(m.ended && m.ok) << m.reason;
    EXPECT_EQ(m.info.name, members[i].name);
    EXPECT_EQ(m.info.directory, "");  // the packing machine's C:\WORK\ is not used
    EXPECT_EQ(m.info.method, methods[i]);
    EXPECT_EQ(testing_support::Sha256Prefix(m.bytes), shas[i]);
    EXPECT_EQ(archive_test::DosDateTimeText(m.info.dos_date, m.info.dos_time), dates[i]);
  }
}

// An archive of one small stored member and one small LZW member, and damage to it.
std::vector<MdcdMember> SmallArchive() {
  // Eleven bytes, stored as they are, so the packed and the original size agree.
  const std::string text = "HELLO, MDCD";
  MdcdMember stored;
  stored.name = "HELLO.TXT";
  stored.data.assign(text.begin(), text.end());
  stored.original_size = static_cast<uint32_t>(text.size());
  stored.crc = Xmodem(stored.data);
  MdcdMember lzw;
  lzw.name = "A.TXT";
  lzw.method = 1;
  // Codes are 9 bits wide, lowest bit first: 0x00 and the low bit of 0x83 make 256, the next nine
  // bits make 65, and the nine after those make 257.
  lzw.data = {0x00, 0x83, 0x04, 0x04};  // CLEAR, 'A', END
  lzw.original_size = 1;
  lzw.crc = Xmodem(std::vector<uint8_t>{'A'});
  return {stored, lzw};
}

// One change to SmallArchive and the outcome ReadMdcd must report for it.
struct Case {
  const char* what;
  void (*change_members)(std::vector<MdcdMember>&);  // either may be nullptr
  void (*change_bytes)(std::vector<uint8_t>&);
  bool ok;
  // Damage to one member needn't cost the other: a wrong CRC in HELLO.TXT still leaves A.TXT, so
  // the count is 1.
  size_t good_members;  // members delivered with ok
  // Passed to std::string::find when `ok` is false, so a failing case must set it.
  const char* problem;  // part of the first problem, when !ok
};

// In the changes m[0] is the stored HELLO.TXT and m[1] the LZW member A.TXT. A CRC of 0 is
// accepted for the stored member but is an error for the LZW one.
const Case kCases[] = {
    {"as built", nullptr, nullptr, true, 2, nullptr},
    {"stored member with CRC 0", [](auto& m) { m[0].crc = 0; }, nullptr, true, 2, nullptr},
    {"LZW member with CRC 0", [](auto& m) { m[1].crc = 0; }, nullptr, false, 1, "A.TXT: bad CRC"},
    {"wrong CRC", [](auto& m) { m[0].crc ^= 1; }, nullptr, false, 1, "HELLO.TXT: bad CRC"},
    {"name with a separator", [](auto& m) { m[0].name = "..\\EVIL.TXT"; }, nullptr, false, 1,
     "path separator"},
    {"name with ..", [](auto& m) { m[1].name = ".."; }, nullptr, false, 1, "holds \"..\""},
    {"bytes after the last member", nullptr, [](auto& b) { b.push_back(0x1A); }, false, 2,
     "1 bytes at offset"},
    {"archive cut in the last member", nullptr, [](auto& b) { b.pop_back(); }, false, 1,
     "data lies beyond the end"},
    {"archive cut in a header", nullptr, [](auto& b) { b.resize(140); }, false, 1,
     "member header cut short"},
    {"unknown method", [](auto& m) { m[1].method = 2; }, nullptr, false, 1,
     "A.TXT: unknown packing method 2"},
    {"unknown header type", [](auto& m) { m[1].header_type = 2; }, nullptr, false, 1,
     "unknown header type 2"},
    {"stored sizes differ", [](auto& m) { m[0].original_size = 5; }, nullptr, false, 1,
     "sizes differ"},
    {"LZW data longer than stated", [](auto& m) { m[1].original_size = 0; }, nullptr, false, 1,
     "LZW data decodes to more than the stated 0 bytes"},
    // The stated size ends a member: an LZW stream without its end code, or with bytes
    // after it, is good when the bytes up to that size have the stated CRC.
    {"LZW data without an end code",
     [](auto& m) {
       // After the codes 256 and 65 six zero bits remain, too few for another 9-bit code.
       m[1].data = {0x00, 0x83, 0x00};  // CLEAR, 'A'
     },
     nullptr, true, 2, nullptr},
    {"LZW data with padding after its end code",
     [](auto& m) {
       m[1].data.insert(m[1].data.end(), {0xFF, 0xFF, 0x12});  // bytes after END
     },
     nullptr, true, 2, nullptr},
    {"LZW data without an end code, bad codes after the stated size",
     [](auto& m) {
       // The nine bits after 'A' are six zeros and three ones, which read as 448, a code the
       // freshly cleared table doesn't hold yet.
       m[1].data = {0x00, 0x83, 0x00, 0xFF, 0xFF};  // CLEAR, 'A', bad codes
     },
     nullptr, true, 2, nullptr},
    {"LZW data shorter than stated", [](auto& m) { m[1].original_size = 2; }, nullptr, false, 1,
     "LZW data decodes to 1 bytes, not the stated 2"},
    {"name too long", [](auto& m) { m[1].name = "ABCDEFGHI.TXT"; }, nullptr, false, 1,
     "name length 13"},
    {"no MDCD signature", nullptr, [](auto& b) { b[0] = 'X'; }, false, 0, "not an MDCD archive"},
    {"empty file", nullptr, [](auto& b) { b.clear(); }, false, 0, "not an MDCD archive"},
};

TEST(Mdcd, BuiltArchivesAndTheirDamage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<MdcdMember> members = SmallArchive();
    if (c.change_members) c.change_members(members);
    std::vector<uint8_t> bytes = Archive(members);
    if (c.change_bytes) c.change_bytes(bytes);
    RecordingSink sink;
    archive::ReadResult result = archive::ReadMdcd(bytes, sink);
    EXPECT_EQ(result.ok, c.ok);
    if (!c.ok) {
      // Guards problems[0] below; a failure here also ends the loop, so later cases don't run.
      ASSERT_FALSE(result.problems.empty());
      EXPECT_NE(result.problems[0].find(c.problem), std::string::npos) << result.problems[0];
    }
    // Counts just the members that ended well. A refused member may be absent from the sink or
    // present with `ok` false; both give the same count.
    size_t good = 0;
    for (const auto& m : sink.members) {
      EXPECT_TRUE(m.ended);
      EXPECT_EQ(m.info.directory, "");
      if (m.ok) {
        ++good;
        EXPECT_EQ(m.bytes.size(), m.info.original_size);
      }
    }
    EXPECT_EQ(good, c.good_members);
  }
}

}  // namespace
