#include "archive/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/crc.h"
#include "tests/archive/fixture_bytes.h"

namespace {

using archive::LzwDecode;
using archive::LzwMode;
using archive_test::Le16;
using archive_test::Le32;
using archive_test::ReadFixture;

struct Decoded {
  archive::LzwResult result;
  std::vector<uint8_t> bytes;
};

class Collected final : public archive::ByteOut {
 public:
  explicit Collected(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Put(std::span<const uint8_t> chunk) override {
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
};

Decoded Decode(const LzwMode& mode, std::span<const uint8_t> input, uint64_t limit) {
  Decoded d;
  archive::SpanSource source(input);
  archive::ByteStream stream(source, 0, source.size());
  Collected out(d.bytes);
  d.result = LzwDecode(mode, stream, limit, out);
  EXPECT_EQ(d.result.produced, d.bytes.size());
  return d;
}

// Packs codes least significant bit first, the way a ZOO encoder without code groups does;
// the width follows the table growth that each code implies.
std::vector<uint8_t> PackZoo(const std::vector<unsigned>& codes) {
  std::vector<uint8_t> out;
  uint64_t bit = 0;
  int width = 9;
  unsigned next_free = 258;
  bool have_prev = false;
  for (unsigned code : codes) {
    for (int i = 0; i < width; ++i, ++bit) {
      if (bit % 8 == 0) out.push_back(0);
      if (code >> i & 1) out.back() |= static_cast<uint8_t>(1 << (bit % 8));
    }
    if (code == 256) {
      width = 9, next_free = 258, have_prev = false;
    } else if (code != 257) {
      if (have_prev && next_free < 8192 && ++next_free == (1u << width) && width < 13) ++width;
      have_prev = true;
    }
  }
  return out;
}

std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(Lzw, WorkedExampleOfTheMdcdNote) {
  const std::vector<uint8_t> stream = {0x00, 0x83, 0x04, 0x04};  // CLEAR, 'A', END
  EXPECT_EQ(PackZoo({256, 'A', 257}), stream);
  Decoded d = Decode(archive::kLzwZoo, stream, 100);
  ASSERT_TRUE(d.result.ok) << d.result.error;
  EXPECT_EQ(Text(d.bytes), "A");
}

struct StreamCase {
  const char* what;
  std::vector<unsigned> codes;
  uint64_t limit;
  const char* output;  // expected bytes, when the stream is good
  const char* error;   // part of the expected reason, when it is not
  bool cut = false;    // the stream goes on past the limit
};

TEST(Lzw, HandBuiltZooStreams) {
  const StreamCase cases[] = {
      {"string and its first byte", {256, 'A', 258, 257}, 100, "AAA", nullptr},
      {"entry reuse", {256, 'a', 'b', 258, 260, 257}, 100, "abababa", nullptr},
      {"no opening clear", {'x', 'y', 257}, 100, "xy", nullptr},
      {"empty member", {256, 257}, 100, "", nullptr},
      {"clear in the middle", {256, 'a', 'b', 256, 'c', 258, 257}, 100, "abccc", nullptr},
      {"code beyond next free", {256, 'A', 300, 257}, 100, nullptr, "beyond next free code 258"},
      {"first code not a byte", {256, 258, 257}, 100, nullptr, "first code after a reset"},
      {"no end code", {256, 'A', 'B'}, 100, nullptr, "ends without an end code"},
      // The limit ends the output, inside a string or between two; what follows is not read.
      {"more than the limit", {256, 'A', 258, 257}, 2, "AA", nullptr, true},
      {"more codes than the limit", {256, 'A', 'B', 'C', 257}, 2, "AB", nullptr, true},
      {"no end code at the limit", {256, 'A', 'B'}, 2, "AB", nullptr},
      {"bad code after the limit", {256, 'A', 'B', 300}, 2, "AB", nullptr, true},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(archive::kLzwZoo, PackZoo(c.codes), c.limit);
    if (c.output != nullptr) {
      ASSERT_TRUE(d.result.ok) << d.result.error;
      EXPECT_EQ(Text(d.bytes), c.output);
      EXPECT_EQ(d.result.cut, c.cut);
    } else {
      EXPECT_FALSE(d.result.ok);
      EXPECT_NE(d.result.error.find(c.error), std::string::npos) << d.result.error;
      EXPECT_LE(d.bytes.size(), c.limit);
    }
  }
}

// Past 8191 entries the table stays as it is and decoding goes on at 13 bits.
TEST(Lzw, FullTableIsKeptUntilAClear) {
  std::vector<unsigned> codes = {256};
  for (int i = 0; i < 9000; ++i) codes.push_back('a' + i % 3);
  codes.push_back(8191);  // the last entry the table takes
  codes.push_back(257);
  Decoded d = Decode(archive::kLzwZoo, PackZoo(codes), 20000);
  ASSERT_TRUE(d.result.ok) << d.result.error;
  ASSERT_GE(d.bytes.size(), 9002u);
  for (int i = 0; i < 9000; ++i) ASSERT_EQ(d.bytes[i], 'a' + i % 3) << i;
  // Entry 8191 holds the literals 7933 and 7934 (entry 258 holds the first two).
  const int first = 8191 - 258;
  EXPECT_EQ(d.bytes.size(), 9002u);
  EXPECT_EQ(d.bytes[9000], 'a' + first % 3);
  EXPECT_EQ(d.bytes[9001], 'a' + (first + 1) % 3);
}

// Codes for `input` as a ZOO encoder writes them: one clear, greedy longest matches, the
// table kept once full, the end code.
std::vector<unsigned> EncodeZoo(std::span<const uint8_t> input) {
  std::vector<unsigned> codes = {256};
  std::unordered_map<uint32_t, unsigned> table;  // prefix << 8 | byte: its code
  unsigned next_free = 258;
  int string = -1;
  for (const uint8_t byte : input) {
    if (string < 0) {
      string = byte;
      continue;
    }
    const uint32_t key = static_cast<uint32_t>(string) << 8 | byte;
    if (const auto found = table.find(key); found != table.end()) {
      string = static_cast<int>(found->second);
      continue;
    }
    codes.push_back(static_cast<unsigned>(string));
    if (next_free < 8192) table[key] = next_free++;
    string = byte;
  }
  if (string >= 0) codes.push_back(static_cast<unsigned>(string));
  codes.push_back(257);
  return codes;
}

// Strings are copied from where the output last held them: long ones (a run grows its
// string by one byte per code, each naming the entry it defines) reach over the points
// where the output's buffer is handed on, and once the table is full its early strings
// stand far behind, where only the table itself holds them. Each input decodes whole, and
// cut at limits inside it.
TEST(Lzw, LongAndOldStringsDecodeWhole) {
  std::mt19937 random(7);
  std::vector<uint8_t> words;
  const char* const kWords[] = {"crunch", "squash", "arc", "zoo", "pak", "member", "table"};
  while (words.size() < 900'000) {
    const std::string word = kWords[random() % std::size(kWords)];
    words.insert(words.end(), word.begin(), word.end());
    words.push_back(random() % 4 ? ' ' : static_cast<uint8_t>(random()));
  }
  std::vector<uint8_t> runs(700'000, 'z');
  for (size_t i = 0; i < 40'000; ++i) runs.push_back(static_cast<uint8_t>(random()));
  runs.insert(runs.end(), 200'000, 'z');
  std::vector<uint8_t> mixed(words.begin(), words.begin() + 300'000);
  mixed.insert(mixed.end(), runs.begin(), runs.begin() + 400'000);
  mixed.insert(mixed.end(), words.begin(), words.begin() + 300'000);
  for (const auto& [what, input] :
       {std::pair{"words", &words}, std::pair{"runs", &runs}, std::pair{"mixed", &mixed}}) {
    SCOPED_TRACE(what);
    const std::vector<unsigned> codes = EncodeZoo(*input);
    ASSERT_GT(codes.size(), 8192u) << "the table fills";
    const std::vector<uint8_t> packed = PackZoo(codes);
    for (const uint64_t limit : {uint64_t{input->size()}, uint64_t{400'001}, uint64_t{131'075}}) {
      SCOPED_TRACE(limit);
      Decoded d = Decode(archive::kLzwZoo, packed, limit);
      ASSERT_TRUE(d.result.ok) << d.result.error;
      EXPECT_EQ(d.result.cut, limit < input->size());
      ASSERT_EQ(d.bytes.size(), limit);
      EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), input->begin()));
    }
  }
}

// A member's data in a real archive, with what it must decode to.
struct RealStream {
  const char* fixture;
  const LzwMode* mode;
  std::span<const uint8_t> data;
  uint32_t original_size;
  uint16_t crc;
  bool rle;  // crunched: the 90h run-length coding follows
};

// ZOO: the first directory entry holds the data offset, sizes and CRC.
RealStream ZooFirstMember(const char* fixture, const std::vector<uint8_t>& file) {
  size_t entry = Le32(file, 24);
  EXPECT_EQ(file[entry + 5], 1) << "method 1";
  return {fixture,
          &archive::kLzwZoo,
          std::span(file).subspan(Le32(file, entry + 10), Le32(file, entry + 24)),
          Le32(file, entry + 20),
          Le16(file, entry + 18),
          false};
}

// ARC: each member header (29 bytes) is followed by its data.
RealStream ArcMember(const char* fixture, const std::vector<uint8_t>& file, int index) {
  size_t at = 0;
  for (int i = 0; i < index; ++i) at += 29 + Le32(file, at + 15);
  const bool crunched = file[at + 1] == 8;
  EXPECT_TRUE(crunched || file[at + 1] == 9) << "method " << int{file[at + 1]};
  return {fixture,
          crunched ? &archive::kLzwArcCrunched : &archive::kLzwArcSquashed,
          std::span(file).subspan(at + 29, Le32(file, at + 15)),
          Le32(file, at + 25),
          Le16(file, at + 23),
          crunched};
}

std::vector<uint8_t> ExpandRle90(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != 0x90 || i + 1 >= in.size()) {
      out.push_back(in[i]);
    } else if (in[++i] == 0) {
      out.push_back(0x90);
    } else {
      out.insert(out.end(), in[i] - 1u, out.back());
    }
  }
  return out;
}

bool MatchesCrc(const RealStream& s, const Decoded& d) {
  std::vector<uint8_t> bytes = s.rle ? ExpandRle90(d.bytes) : d.bytes;
  archive::Crc16Arc crc;
  crc.Update(bytes);
  return bytes.size() == s.original_size && crc.value() == s.crc;
}

TEST(Lzw, RealMembersOfZooAndArcFixtures) {
  const char* zoo[] = {"ZOO/DEFAULT.ZOO", "ZOO/ZOODATA.ZOO"};
  const std::pair<const char*, int> arc[] = {
      {"ARC/SQUASHED.ARC", 0}, {"ARC/XMSQUASH.ARC", 0}, {"ARC/CRUNCH.ARC", 0},
      {"ARC/CRUNCH2.ARC", 0},  {"ARC/SCSQUASH.ARC", 0}, {"ARC/SCSQUASH.ARC", 1},
  };
  std::vector<std::vector<uint8_t>> files;
  std::vector<RealStream> streams;
  files.reserve(std::size(zoo) + std::size(arc));
  for (const char* f : zoo)
    streams.push_back(ZooFirstMember(f, files.emplace_back(ReadFixture(f))));
  for (auto [f, index] : arc)
    streams.push_back(ArcMember(f, files.emplace_back(ReadFixture(f)), index));
  for (const RealStream& s : streams) {
    SCOPED_TRACE(s.fixture);
    Decoded d = Decode(*s.mode, s.data, s.rle ? 2ull * s.original_size : s.original_size);
    ASSERT_TRUE(d.result.ok) << d.result.error;
    EXPECT_TRUE(MatchesCrc(s, d));
    // A limit one byte short stops the output there.
    Decoded cut = Decode(*s.mode, s.data, d.bytes.size() - 1);
    EXPECT_TRUE(cut.result.ok) << cut.result.error;
    EXPECT_TRUE(cut.result.cut);
    EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), d.bytes.begin()));
    EXPECT_EQ(cut.bytes.size(), d.bytes.size() - 1);
  }
}

// SCSQUASH.ARC's crunched member clears its table in the middle of a code group; read
// without the group padding it goes wrong.
TEST(Lzw, CompressGroupsMatterForArc) {
  std::vector<uint8_t> file = ReadFixture("ARC/SCSQUASH.ARC");
  RealStream s = ArcMember("ARC/SCSQUASH.ARC", file, 1);
  LzwMode no_groups = archive::kLzwArcCrunched;
  no_groups.code_groups = false;
  Decoded d = Decode(no_groups, s.data, 2ull * s.original_size);
  EXPECT_FALSE(d.result.ok && MatchesCrc(s, d));
}

TEST(Lzw, CrunchedNeedsItsWidthByte) {
  const std::vector<uint8_t> wrong = {13, 0, 0};
  Decoded d = Decode(archive::kLzwArcCrunched, wrong, 100);
  EXPECT_FALSE(d.result.ok);
  EXPECT_NE(d.result.error.find("code width 13"), std::string::npos) << d.result.error;
  d = Decode(archive::kLzwArcCrunched, {}, 100);
  EXPECT_FALSE(d.result.ok);
}

}  // namespace
