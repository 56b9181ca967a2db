// One damaged byte must never lose a member unseen: every value of the method byte of
// every header of the real ARC and PAK fixtures either still yields all of the archive's
// members, byte for byte, or fails the archive.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/arc_reader.h"
#include "fixture_bytes.h"
#include "recording_sink.h"

namespace {

using archive_test::Le32;
using archive_test::RecordingSink;
using Bytes = std::vector<uint8_t>;
using Member = std::pair<std::string, Bytes>;  // path and bytes

const char* const kFixtures[] = {
    "ARC/CPM.ARC",      "ARC/CRUNCH.ARC",   "ARC/CRUNCH2.ARC",  "ARC/SCCRUNCH.ARC",
    "ARC/SCSQUASH.ARC", "ARC/SCSQUEEZ.ARC", "ARC/SCSTORED.ARC", "ARC/SQUASHED.ARC",
    "ARC/STORE.ARC",    "ARC/XMPACKED.ARC", "ARC/XMSQUASH.ARC", "ARC/XMSQUEEZ.ARC",
    "ARC/XMSUBDIR.ARC", "PAK/CRUNCHED.PAK", "PAK/CRUSHED.PAK",  "PAK/DISTILL.PAK",
    "PAK/SQUASHED.PAK", "PAK/XMCRUSH.PAK",
};

// Offsets of every header up to the end marker, those inside subdirectories included.
std::vector<size_t> HeaderOffsets(const Bytes& arc) {
  std::vector<size_t> offsets;
  for (size_t at = 0; at + 1 < arc.size() && arc[at] == 0x1A && arc[at + 1] != 0;) {
    offsets.push_back(at);
    const int method = arc[at + 1];
    if (method == 0x1F) {
      at += 2;
    } else if (method == 30) {
      at += 29;  // into the subdirectory's own headers
    } else {
      at += (method == 1 ? 25 : 29) + Le32(arc, at + 15);
    }
  }
  return offsets;
}

std::set<Member> GoodMembers(const RecordingSink& sink) {
  std::set<Member> good;
  for (const auto& member : sink.members)
    if (member.ok) good.insert({member.path(), member.bytes});
  return good;
}

TEST(ArcDamage, NoMethodByteLosesAMemberUnseen) {
  size_t variants = 0;
  for (const char* fixture : kFixtures) {
    const Bytes original = archive_test::ReadFixture(fixture);
    RecordingSink clean;
    ASSERT_TRUE(archive::ReadArc(original, clean).ok) << fixture;
    const std::set<Member> members = GoodMembers(clean);
    ASSERT_FALSE(members.empty()) << fixture;
    for (const size_t header : HeaderOffsets(original)) {
      for (int value = 0; value < 256; ++value) {
        if (value == original[header + 1]) continue;
        Bytes damaged = original;
        damaged[header + 1] = static_cast<uint8_t>(value);
        RecordingSink sink;
        const archive::ReadResult result = archive::ReadArc(damaged, sink);
        ++variants;
        if (!result.ok) continue;
        const std::set<Member> got = GoodMembers(sink);
        for (const Member& member : members) {
          EXPECT_TRUE(got.contains(member)) << fixture << ": method byte at offset " << header
                                            << " set to " << value << " loses " << member.first;
        }
      }
    }
  }
  EXPECT_GT(variants, 18u * 255);
}

}  // namespace
