// The ARC/PAK reader on small archives built here, one behaviour each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/crc.h"
#include "recording_sink.h"

namespace {

using archive_test::RecordingSink;
using Bytes = std::vector<uint8_t>;

// Reads two digits a byte, so "4190FF" gives 41h 90h FFh. A last digit without a partner is
// dropped.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Low byte first, as the headers store their numbers: 0x5A6B is written as 6Bh 5Ah.
void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(Bytes& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

uint16_t Crc(const Bytes& bytes) {
  archive::Crc16Arc crc;
  crc.Update(bytes);
  return crc.value();
}

// One member: header (the old 25-byte one for method 1) and packed data. The CRC and the
// original size are those of `original`.
Bytes Member(int method, const std::string& name, const Bytes& packed, const Bytes& original) {
  // The header is 1Ah, the method, 13 bytes of name, 4 of packed size, 2 each of date, time and
  // CRC, which makes 25, and then 4 of original size, which makes 29. A one-byte member thus takes
  // 30 bytes, and the offsets expected in the tests below follow from that.
  Bytes out = {0x1A, static_cast<uint8_t>(method)};
  // Zeros fill the field after the name. The copy does not check the length, so a name must not
  // exceed 13 bytes.
  Bytes field(13, 0);
  std::copy(name.begin(), name.end(), field.begin());
  out.insert(out.end(), field.begin(), field.end());
  Put32(out, static_cast<uint32_t>(packed.size()));
  // The date packs the year from 1980 in 7 bits, the month in 4 and the day in 5: 45, 3, 11. The
  // time packs hours, minutes and seconds halved: 17, 12, 10.
  Put16(out, 0x5A6B);  // 2025-03-11
  Put16(out, 0x898A);  // 17:12:20
  Put16(out, Crc(original));
  if (method != 1) Put32(out, static_cast<uint32_t>(original.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A zero where a header has its method ends the archive.
const Bytes kEnd = {0x1A, 0x00};

struct Decoded {
  archive::ReadResult result;
  RecordingSink sink;
};

Decoded Read(const Bytes& archive) {
  Decoded decoded;
  decoded.result = archive::ReadArc(archive, decoded.sink);
  return decoded;
}

// A packed stream, and what each method in it decodes to.
struct MethodCase {
  // Also serves as the name of the test case, so it must be unique and made of letters and digits.
  const char* what;
  int method;
  Bytes packed;
  Bytes original;
};

class ArcMethod : public testing::TestWithParam<MethodCase> {};

// The header states the CRC and size of the expected bytes, so a wrong decoding fails the member
// as well as the comparison.
TEST_P(ArcMethod, DecodesToTheOriginalBytes) {
  const MethodCase& c = GetParam();
  Decoded d = Read(Join({Member(c.method, "M", c.packed, c.original), kEnd}));
  EXPECT_TRUE(d.result.ok) << (d.result.problems.empty() ? "" : d.result.problems.front());
  ASSERT_EQ(d.sink.members.size(), 1u);
  EXPECT_TRUE(d.sink.members[0].ok) << d.sink.members[0].reason;
  EXPECT_EQ(d.sink.members[0].bytes, c.original);
}

const Bytes kTobe =
    Text("TOBEORNOTTOBEORTOBEORNOTTOBEORNOTTOBEORTOBEORNOTTOBEORNOTTOBEORTOBEORNOT#");
// The streams of methods 5 and 6 share these bytes. What each case appends completes the text, and
// for method 6 also adds the run of five X.
const std::string kTobeMidSquare =
    "52b3df0821483df4a639c3df52b67848f28537cfdcf2234889e285826894c712a1f129bfc4a6425f53e13e1f"
    "cd89";

// A run's count includes the byte already written: 41h 90h 04h gives four As, not five. In the
// squeezed tree a leaf is stored as -(value + 1), low byte first: 9Eh FFh is -98 for 'a' (97), and
// FFh FEh is -257 for the end code 256. The data byte 34h, read from bit 0, gives 0 0 1 0 1 1 and
// two unused bits. The literal "A\x90" is split from "AAAA" because the hex escape would otherwise
// take in the As.
INSTANTIATE_TEST_SUITE_P(
    Streams, ArcMethod,
    testing::Values(
        MethodCase{"OldStored", 1, Text("old header"), Text("old header")},
        MethodCase{"Stored", 2, Text("stored"), Text("stored")},
        // A run repeats the byte before 90h; a literal 90h (90h 00h) does not become the
        // byte to repeat (as arc 5.21 extracts it).
        MethodCase{"PackedRun", 3, FromHex("4190049000"), Text("AAAA\x90")},
        MethodCase{"PackedLiteralMarkerKeepsRunByte", 3, FromHex("4190009005"),
                   Text("A\x90"
                        "AAAA")},
        // Squeezed: tree of 2 nodes: node 0 = (leaf 'a', node 1), node 1 = (leaf 'b', end).
        // Codes: a = 0, b = 10, end = 11; "aab" then end, first bit = bit 0: 0 0 1 0 1 1.
        MethodCase{"Squeezed", 4,
                   FromHex("0200"
                           "9EFF0100"
                           "9DFFFFFE"
                           "34"),
                   Text("aab")},
        MethodCase{"SqueezedEmptyTree", 4, FromHex("0000"), {}},
        MethodCase{"CrunchedOldHash", 5, FromHex(kTobeMidSquare + "20"), kTobe},
        MethodCase{"CrunchedOldHashRle", 6, FromHex(kTobeMidSquare + "26364ff100"),
                   Join({kTobe, Text("XXXXX")})},
        MethodCase{"CrunchedFastHash", 7,
                   FromHex("6f308e3213c408e1315ad08e6f35028a65458c42b369fb07ae9545a7cb6773596"
                           "5c3832e6f615594294a94a0d01e22773afb84"),
                   Join({kTobe, Text("XXXXX")})}),
    [](const testing::TestParamInfo<MethodCase>& param) { return std::string(param.param.what); });

TEST(ArcReader, ReportsNameSizesDateAndTime) {
  Decoded d = Read(Join({Member(2, "README.TXT", Text("hi"), Text("hi")), kEnd}));
  ASSERT_EQ(d.sink.members.size(), 1u);
  const archive::MemberInfo& info = d.sink.members[0].info;
  EXPECT_EQ(info.name, "README.TXT");
  EXPECT_EQ(info.directory, "");
  EXPECT_EQ(info.packed_size, 2u);
  EXPECT_EQ(info.original_size, 2u);
  EXPECT_EQ(archive_test::DosDateTimeText(info.dos_date, info.dos_time), "2025-03-11 17:12:20");
  EXPECT_EQ(info.method, "stored");
}

TEST(ArcReader, IgnoresWhatFollowsTheEndMarker) {
  const Bytes pak_records = FromHex(
      "fe02010004000000"
      "5c41425cfe00");
  // Each tail has bytes that could be taken for more archive, such as 1Ah or zeros, yet none may
  // add a member or a problem. A tail that does read as a member's header is a fault, which
  // OnlyWellFormedNonMembersArePassedOver checks.
  for (const Bytes& tail :
       {Bytes(300, 0x1A), Bytes(64, 0), Text("stale data \x1a\x08 more"), pak_records}) {
    Decoded d = Read(Join({Member(2, "A", Text("a"), Text("a")), kEnd, tail}));
    EXPECT_TRUE(d.result.ok);
    ASSERT_EQ(d.sink.members.size(), 1u);
    EXPECT_EQ(d.sink.members[0].info.name, "A");
    EXPECT_EQ(d.sink.members[0].info.directory, "");
  }
}

// The packed size in the header still tells where the next member starts, so NEXT decodes although
// the data of ODD cannot be read.
TEST(ArcReader, UnknownMethodFailsThatMemberOnly) {
  Decoded d = Read(Join({Member(42, "ODD", Text("xyz"), Text("xyz")),
                         Member(2, "NEXT", Text("n"), Text("n")), kEnd}));
  EXPECT_FALSE(d.result.ok);
  ASSERT_EQ(d.result.problems.size(), 1u);
  EXPECT_EQ(d.result.problems[0], "ODD: unknown packing method 42");
  ASSERT_EQ(d.sink.members.size(), 2u);
  EXPECT_FALSE(d.sink.members[0].ok);
  EXPECT_TRUE(d.sink.members[1].ok);
  EXPECT_EQ(d.sink.members[1].bytes, Text("n"));
}

// The stated size ends a member: a run of 255 'A's in a member that states 10 bytes is
// good when the CRC of those 10 bytes is the stated one, and fails otherwise.
TEST(ArcReader, StopsAtTheStatedOriginalSize) {
  // The packed bytes make 255 As, but the header is built from ten, so it states 10 bytes and
  // their CRC.
  Decoded good = Read(Join({Member(3, "RUN", FromHex("4190FF"), Bytes(10, 'A')), kEnd}));
  EXPECT_TRUE(good.result.ok) << (good.result.problems.empty() ? "" : good.result.problems[0]);
  ASSERT_EQ(good.sink.members.size(), 1u);
  EXPECT_TRUE(good.sink.members[0].ok) << good.sink.members[0].reason;
  EXPECT_EQ(good.sink.members[0].bytes, Bytes(10, 'A'));

  // The same stream under a header built from ten Bs: the output still stops at 10 bytes, but
  // their CRC cannot match.
  Decoded bad = Read(Join({Member(3, "BOMB", FromHex("4190FF"), Bytes(10, 'B')), kEnd}));
  EXPECT_FALSE(bad.result.ok);
  ASSERT_EQ(bad.sink.members.size(), 1u);
  EXPECT_EQ(bad.sink.members[0].bytes.size(), 10u);
  EXPECT_FALSE(bad.sink.members[0].ok);
  // rfind with position 0 matches only at the start, so this tests a prefix and leaves the rest of
  // the reason open.
  EXPECT_EQ(
      bad.sink.members[0].reason.rfind(
          "packed data decodes to more than the stated 10 bytes, and those have a bad CRC", 0),
      0u)
      << bad.sink.members[0].reason;
}

TEST(ArcReader, ShortOutputAndBadCrcFail) {
  // The stated values come from the last argument: SHORT states 4 bytes and holds 3, while CRC has
  // the right length and differs only in its last byte, so nothing but the checksum can show it.
  Decoded d = Read(Join({Member(2, "SHORT", Text("abc"), Text("abcd")),
                         Member(2, "CRC", Text("abcd"), Text("abce")), kEnd}));
  ASSERT_EQ(d.result.problems.size(), 2u);
  EXPECT_EQ(d.result.problems[0], "SHORT: stored data decodes to 3 bytes, not the stated 4");
  EXPECT_NE(d.result.problems[1].find("CRC: bad CRC"), std::string::npos) << d.result.problems[1];
}

TEST(ArcReader, ContainerFaultsStopTheReading) {
  const Bytes good = Member(2, "A", Text("a"), Text("a"));
  Bytes truncated = Member(2, "CUT", Text("0123456789"), Text("0123456789"));
  // Takes 4 of the 10 packed bytes away, which leaves the 6 that the expected problem names.
  truncated.resize(truncated.size() - 4);
  struct Case {
    Bytes archive;
    std::string problem;
    size_t members;
  };
  // The sound member fills offsets 0 to 29, so a fault after it is reported at offset 30. The
  // member cut short counts as delivered, hence 2 members in the first case; the incomplete header
  // in the fourth case gives none.
  const Case cases[] = {
      {Join({good, truncated}), "CUT: cut short: the header states 10 packed bytes, 6 follow it",
       2},
      {Join({good, Text("junk")}), "archive: no member header at offset 30 (6Ah where 1Ah belongs)",
       1},
      {good, "archive: ends at offset 30 without its end marker", 1},
      {Join({good, FromHex("1A02414243")}), "archive: header at offset 30 is cut short", 1},
      {Text("PK\x03\x04"), "archive: not an ARC or PAK archive (it does not begin with 1Ah)", 0},
  };
  for (const Case& c : cases) {
    Decoded d = Read(c.archive);
    EXPECT_FALSE(d.result.ok);
    ASSERT_FALSE(d.result.problems.empty());
    // A fault in the container stops the reading, so its problem is the last one in the list.
    EXPECT_EQ(d.result.problems.back(), c.problem);
    EXPECT_EQ(d.sink.members.size(), c.members) << c.problem;
    for (const auto& member : d.sink.members) EXPECT_TRUE(member.ended);
  }
}

TEST(ArcReader, SubdirectoryMembersCarryTheirDirectory) {
  // The data of a subdirectory is a run of members like an archive's own, but it closes with 1Ah
  // 1Fh instead of 1Ah 00h.
  const Bytes inner = Join({Member(2, "IN.TXT", Text("in"), Text("in")), FromHex("1A1F")});
  const Bytes directory = Member(30, "SUB", inner, {});
  Decoded d = Read(Join({directory, Member(2, "TOP", Text("t"), Text("t")), kEnd}));
  EXPECT_TRUE(d.result.ok) << (d.result.problems.empty() ? "" : d.result.problems.front());
  ASSERT_EQ(d.sink.directories.size(), 1u);
  EXPECT_EQ(d.sink.directories[0].name, "SUB");
  ASSERT_EQ(d.sink.members.size(), 2u);
  EXPECT_EQ(d.sink.members[0].path(), "SUB/IN.TXT");
  // The directory must be dropped again once its data ends, or TOP would come out as "SUB/TOP".
  EXPECT_EQ(d.sink.members[1].path(), "TOP");
}

// ARC holds no paths: a "/" or "\" in a name (CP/M archives hold "A/P000.BAS") is a part of
// the name, which comes whole, with "_" for the character a DOS name cannot hold.
TEST(ArcReader, SlashesInANameBecomeUnderscores) {
  const Bytes inner = Join({Member(2, "D/IN.TXT", Text("in"), Text("in")), FromHex("1A1F")});
  Decoded d = Read(Join(
      {Member(2, "A/P000.BAS", Text("a"), Text("a")), Member(2, "B/P000.BAS", Text("b"), Text("b")),
       Member(2, "C\\P000.BAS", Text("c"), Text("c")),
       Member(2, "CCP/M-05.88", Text("m"), Text("m")), Member(30, "S/T", inner, {}), kEnd}));
  EXPECT_TRUE(d.result.ok) << (d.result.problems.empty() ? "" : d.result.problems.front());
  std::vector<std::string> paths;
  for (const auto& member : d.sink.members) {
    EXPECT_TRUE(member.ok) << member.reason;
    // Directory and name are joined by "|", so a slash left in either of them would show in the
    // comparison.
    paths.push_back(member.info.directory + "|" + member.info.name + "|" +
                    std::string(member.bytes.begin(), member.bytes.end()));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"|A_P000.BAS|a", "|B_P000.BAS|b", "|C_P000.BAS|c",
                                             "|CCP_M-05.88|m", "S_T|D_IN.TXT|in"}));
  EXPECT_EQ(d.sink.directories.size(), 1u);
  for (const auto& directory : d.sink.directories) EXPECT_EQ(directory.name, "S_T");
}

class SkippingSink : public RecordingSink {
 public:
  bool Begin(const archive::MemberInfo& info) override {
    // The name is tested first, so the recording base class does not hear of a declined member and
    // it stays out of the list.
    return info.name != "SKIP" && RecordingSink::Begin(info);
  }
};

// Method 42 would be reported as unknown if the reader went on with SKIP, so a good result shows
// that declining comes before any decoding.
TEST(ArcReader, MembersTheSinkDeclinesAreNotDecoded) {
  SkippingSink sink;
  const archive::ReadResult result =
      archive::ReadArc(Join({Member(42, "SKIP", Text("?"), Text("?")),
                             Member(2, "KEEP", Text("k"), Text("k")), kEnd}),
                       sink);
  EXPECT_TRUE(result.ok);
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_EQ(sink.members[0].info.name, "KEEP");
}

// An information item as ARC 6 writes it: records of a 16-bit length (its 3 header bytes
// counted), a type and data; the header's CRC is that of the records.
Bytes InfoItem(int type, const Bytes& records) { return Member(type, "", records, records); }

// GCC 12 at -O3 sees the insert below write past the vector's new storage, which it cannot.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
Bytes Record(int type, std::string_view text) {
  Bytes out;
  // "the file B" has 10 bytes, so its record states 13.
  Put16(out, static_cast<uint32_t>(text.size() + 3));
  out.push_back(static_cast<uint8_t>(type));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Headers that hold no member are passed over only in their exact shape: anything else
// fails the archive, so that no member behind a damaged header goes missing unseen.
TEST(ArcReader, OnlyWellFormedNonMembersArePassedOver) {
  const Bytes a = Member(2, "A", Text("a"), Text("a"));
  const Bytes b = Member(2, "B", Text("b"), Text("b"));
  const Bytes archive_info = Join({Record(0, "An archive"), Record(1, "ARC 6.02")});
  Bytes bad_crc = InfoItem(21, Record(1, "LONGNAME.TXT"));
  // Offset 23 is the low byte of the header's CRC (2 + 13 + 4 + 2 + 2 bytes precede it). One
  // flipped bit there leaves the records themselves well formed.
  bad_crc[23] ^= 1;
  const Bytes in = Member(2, "IN", Text("in"), Text("in"));
  struct Case {
    const char* what;
    Bytes archive;
    const char* problem;  // nullptr: the archive reads, with A and B
  };
  // A takes offsets 0 to 29, the header of SUB 30 to 58 and IN 59 to 89, so the marker inside SUB
  // stands at 90. The member behind the end marker is B with its method byte turned to 0, which
  // must not pass for the end of the archive. The bytes "xyz" state a record far longer than the 3
  // bytes present. Problems of information items begin with ":" because InfoItem gives them an
  // empty name.
  const Case cases[] = {
      {"archive and file information",
       Join({InfoItem(20, archive_info), a, InfoItem(21, Record(0, "the file B")), b, kEnd}),
       nullptr},
      {"end of a subdirectory at the top", Join({a, FromHex("1A1F"), b, kEnd}),
       "archive: end of a subdirectory (1Ah 1Fh) at offset 30 outside any subdirectory"},
      {"end of the archive inside a subdirectory",
       Join({a, Member(30, "SUB", Join({in, kEnd}), {}), b, kEnd}),
       "SUB: end of the archive (1Ah 00h) at offset 90 inside the subdirectory"},
      {"bytes after a subdirectory's end",
       Join({a, Member(30, "SUB", Join({in, FromHex("1A1F"), Text("x")}), {}), b, kEnd}),
       "SUB: 1 bytes follow its end at offset 90"},
      {"a member behind the end marker",
       Join({a, FromHex("1A00"), Bytes(b.begin() + 2, b.end()), kEnd}),
       "archive: its end marker at offset 30 is followed by what reads as the header of a member "
       "(B)"},
      {"records that do not fill the item", Join({a, InfoItem(20, Text("xyz")), b, kEnd}),
       ": information item's records do not fill it (3 bytes left at record offset 0)"},
      {"a record type the item has not", Join({a, InfoItem(20, Record(3, "?")), b, kEnd}),
       ": information item holds a record of unknown type 3"},
      {"an item type of no writer", Join({a, InfoItem(27, Record(0, "?")), b, kEnd}),
       ": header type 27 is no known item"},
      {"an item whose CRC is not its data's", Join({a, bad_crc, b, kEnd}),
       ": information item: bad CRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Read(c.archive);
    std::vector<std::string> good;
    for (const auto& member : d.sink.members)
      if (member.ok) good.push_back(member.path());
    // Only the case without a problem checks which members arrive; for the others the first
    // problem is what counts.
    if (c.problem == nullptr) {
      EXPECT_TRUE(d.result.ok) << (d.result.problems.empty() ? "" : d.result.problems[0]);
      EXPECT_EQ(good, (std::vector<std::string>{"A", "B"}));
    } else {
      EXPECT_FALSE(d.result.ok);
      ASSERT_FALSE(d.result.problems.empty());
      EXPECT_NE(d.result.problems[0].find(c.problem), std::string::npos) << d.result.problems[0];
    }
  }
}

}  // namespace
