// The stated size ends every member, whatever its stream holds after it: the real members
// of every method stay good with bytes after their data or with their stream's end (an
// end code, an end block, the last padding) cut off; a cut into their data always shows as
// a member short of its size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/crc.h"
#include "archive/zoo.h"
#include "fixture_bytes.h"
#include "recording_sink.h"

namespace {

using archive_test::Le16;
using archive_test::Le32;
using archive_test::RecordingSink;
using Bytes = std::vector<uint8_t>;
using Reader = archive::ReadResult (*)(std::span<const uint8_t>, archive::MemberSink&);

void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An ARC or PAK archive of one member whose packed data is changed by `change`.
Bytes ArcWithData(const Bytes& arc, size_t header, const std::function<void(Bytes&)>& change) {
  const size_t data = header + 29;
  Bytes packed(arc.begin() + data, arc.begin() + data + Le32(arc, header + 15));
  change(packed);
  Bytes out = arc;
  const auto old_data = out.begin() + static_cast<std::ptrdiff_t>(data);
  out.erase(old_data, old_data + Le32(arc, header + 15));
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(data), packed.begin(), packed.end());
  Put32(out, header + 15, static_cast<uint32_t>(packed.size()));
  return out;
}

// A ZOO archive whose first member states `delta` more (or fewer) packed bytes: what
// follows its data in the file (the next directory entry) becomes part of its stream.
Bytes ZooWithSize(const Bytes& zoo, int delta) {
  Bytes out = zoo;
  const size_t entry = Le32(out, 24);
  Put32(out, entry + 24, static_cast<uint32_t>(static_cast<int>(Le32(out, entry + 24)) + delta));
  const size_t size = 56 + Le16(out, entry + 51);
  out[entry + 54] = out[entry + 55] = 0;
  archive::Crc16Arc crc;
  crc.Update(std::span(out).subspan(entry, size));
  out[entry + 54] = static_cast<uint8_t>(crc.value());
  out[entry + 55] = static_cast<uint8_t>(crc.value() >> 8);
  return out;
}

struct Outcome {
  bool good;
  bool short_of_its_size;
  std::string method;
  std::string reason;
};

Outcome FirstMember(Reader read, const Bytes& archive) {
  RecordingSink sink;
  read(archive, sink);
  if (sink.members.empty()) return {false, false, "", "no member"};
  const auto& m = sink.members[0];
  return {m.ok, m.bytes.size() < m.info.original_size, m.info.method, m.reason};
}

struct Case {
  const char* fixture;
  bool ends_after_its_data;  // its last byte holds only its end code or end block
};

// One member each, of every method the fixtures hold.
const Case kArcCases[] = {
    {"ARC/XMPACKED.ARC", false}, {"ARC/XMSQUEEZ.ARC", true},  {"ARC/CRUNCH.ARC", false},
    {"ARC/STORE.ARC", false},    {"ARC/SQUASHED.ARC", false}, {"PAK/CRUSHED.PAK", true},
    {"PAK/XMCRUSH.PAK", true},   {"PAK/DISTILL.PAK", false},  {"PAK/CRUNCHED.PAK", false},
};
const Case kZooCases[] = {
    {"ZOO/DEFAULT.ZOO", true},
    {"ZOO/HIGHPER.ZOO", true},
    {"ZOO/STORE.ZOO", false},
};

TEST(StreamEnd, BytesAfterAStreamDoNotCount) {
  for (const Case& c : kArcCases) {
    SCOPED_TRACE(c.fixture);
    const Bytes arc = archive_test::ReadFixture(c.fixture);
    for (const Bytes& tail : {Bytes(16, 0x00), Bytes(16, 0xFF), Bytes{0x90, 0xFF, 0x41, 0x1A}}) {
      const Outcome o = FirstMember(archive::ReadArc, ArcWithData(arc, 0, [&](Bytes& data) {
                                      data.insert(data.end(), tail.begin(), tail.end());
                                    }));
      EXPECT_TRUE(o.good) << o.method << ": " << o.reason;
    }
  }
  for (const Case& c : kZooCases) {
    SCOPED_TRACE(c.fixture);
    const Outcome o =
        FirstMember(archive::ReadZoo, ZooWithSize(archive_test::ReadFixture(c.fixture), 16));
    EXPECT_TRUE(o.good) << o.method << ": " << o.reason;
  }
}

TEST(StreamEnd, AStreamCutAtItsEndIsGoodACutIntoItsDataIsShort) {
  for (const Case& c : kArcCases) {
    SCOPED_TRACE(c.fixture);
    const Bytes arc = archive_test::ReadFixture(c.fixture);
    bool good_without_its_end = false;
    for (size_t cut = 1; cut <= 4; ++cut) {
      SCOPED_TRACE(cut);
      const Outcome o =
          FirstMember(archive::ReadArc,
                      ArcWithData(arc, 0, [&](Bytes& data) { data.resize(data.size() - cut); }));
      EXPECT_TRUE(o.good || o.short_of_its_size) << o.method << ": " << o.reason;
      if (cut == 1) good_without_its_end = o.good;
    }
    EXPECT_EQ(good_without_its_end, c.ends_after_its_data);
  }
  for (const Case& c : kZooCases) {
    SCOPED_TRACE(c.fixture);
    const Bytes zoo = archive_test::ReadFixture(c.fixture);
    bool good_without_its_end = false;
    for (int cut = 1; cut <= 4; ++cut) {
      SCOPED_TRACE(cut);
      const Outcome o = FirstMember(archive::ReadZoo, ZooWithSize(zoo, -cut));
      EXPECT_TRUE(o.good || o.short_of_its_size) << o.method << ": " << o.reason;
      if (cut == 1) good_without_its_end = o.good;
    }
    EXPECT_EQ(good_without_its_end, c.ends_after_its_data);
  }
}

}  // namespace
