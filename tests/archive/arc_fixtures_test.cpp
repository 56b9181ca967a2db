// The ARC and PAK fixtures: every sound archive decodes to exactly the members of the
// manifest; every damaged one fails with a reason and never delivers more than it states.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "archive/arc_reader.h"
#include "fixture_bytes.h"
#include "recording_sink.h"
#include "tests/support/digest.h"

namespace {

using archive_test::RecordingSink;

// The fields stay text as read, so the test turns the decoded values into text to compare them.
struct ManifestMember {
  std::string path;
  std::string size;
  std::string sha256_prefix;
  std::string date_time;
};

// Members of the manifest by archive, for the ARC and PAK archives outside damaged/.
std::map<std::string, std::vector<ManifestMember>> SoundArcManifest() {
  // If the manifest cannot be opened, the reads fail and the map comes back empty, which the
  // test's count of archives catches.
  std::ifstream in(std::string(VORT_FIXTURES) + "/MANIFEST.tsv");
  std::map<std::string, std::vector<ManifestMember>> archives;
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // at() throws on a line with too few fields, so a malformed manifest stops the test instead of
    // dropping members.
    const std::string& archive = fields.at(0);
    const bool arc_or_pak = archive.starts_with("ARC/") || archive.starts_with("PAK/");
    // The prefix alone is not enough: "ARC/damaged/BADCRC.ARC" also begins with "ARC/".
    if (!arc_or_pak || archive.find("/damaged/") != std::string::npos) continue;
    // Members keep the order of the manifest's lines, and the test relies on it when it compares
    // them by index.
    archives[archive].push_back({fields.at(3), fields.at(4), fields.at(5), fields.at(6)});
  }
  return archives;
}

TEST(ArcFixtures, SoundArchivesDecodeToTheManifest) {
  const auto manifest = SoundArcManifest();
  // Without this count an empty manifest would pass, as the loop would have nothing to check.
  ASSERT_EQ(manifest.size(), 18u) << "the manifest lists 13 ARC and 5 PAK archives";
  for (const auto& [archive, expected] : manifest) {
    SCOPED_TRACE(archive);
    const auto bytes = archive_test::ReadFixture(archive);
    ASSERT_FALSE(bytes.empty());
    RecordingSink sink;
    const archive::ReadResult result = archive::ReadArc(bytes, sink);
    EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems.front());
    // The loop below indexes both lists with i, so unequal sizes have to end the test here.
    ASSERT_EQ(sink.members.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& member = sink.members[i];
      EXPECT_EQ(member.path(), expected[i].path);
      EXPECT_TRUE(member.ended && member.ok) << member.reason;
      EXPECT_EQ(std::to_string(member.bytes.size()), expected[i].size);
      EXPECT_EQ(testing_support::Sha256Prefix(member.bytes), expected[i].sha256_prefix);
      EXPECT_EQ(archive_test::DosDateTimeText(member.info.dos_date, member.info.dos_time),
                expected[i].date_time);
    }
  }
}

TEST(ArcFixtures, SubdirectoryEntriesArriveAsDirectories) {
  RecordingSink sink;
  ASSERT_TRUE(archive::ReadArc(archive_test::ReadFixture("ARC/XMSUBDIR.ARC"), sink).ok);
  // The subdirectory arrives in a list of its own and is not counted among the members. Its
  // directory field is empty because it lies at the top, while the file in it carries "CRYSTALS"
  // there and not in its name.
  ASSERT_EQ(sink.directories.size(), 1u);
  EXPECT_EQ(sink.directories[0].name, "CRYSTALS");
  EXPECT_EQ(sink.directories[0].directory, "");
  EXPECT_EQ(sink.directories[0].method, "subdirectory");
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_EQ(sink.members[0].info.name, "CRYSTALS.669");
  EXPECT_EQ(sink.members[0].info.directory, "CRYSTALS");
}

struct DamagedCase {
  const char* archive;
  const char* reason;  // a part of the first problem line
};

class ArcDamaged : public testing::TestWithParam<DamagedCase> {};

// Runs once for each DamagedCase. The archive as a whole must fail with the expected words in its
// first problem, and whatever its members delivered before that must stay within the size their
// headers state.
TEST_P(ArcDamaged, FailsWithAReasonAndNeverDeliversMoreThanStated) {
  RecordingSink sink;
  const archive::ReadResult result =
      archive::ReadArc(archive_test::ReadFixture(GetParam().archive), sink);
  EXPECT_FALSE(result.ok);
  // Has to end the test when it fails, because front() on an empty list is undefined.
  ASSERT_FALSE(result.problems.empty());
  EXPECT_NE(result.problems.front().find(GetParam().reason), std::string::npos)
      << result.problems.front();
  for (const auto& member : sink.members) {
    EXPECT_LE(member.bytes.size(), member.info.original_size) << member.path();
    // Even a member that fails must be closed, so that a sink is not left with one still open.
    EXPECT_TRUE(member.ended) << member.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ArcDamaged,
    testing::Values(
        DamagedCase{"ARC/damaged/BADCRC.ARC", "LICENSE: bad CRC E763h, the header states B065h"},
        DamagedCase{"ARC/damaged/BADLZW.ARC", "filename.ext: squashed data"},
        DamagedCase{"ARC/damaged/BADSIZE.ARC",
                    "very_large: crunched data: code 448 beyond next free code 266"},
        DamagedCase{"ARC/damaged/BADWIDTH.ARC", "QuantumL: unknown packing method 255"},
        DamagedCase{"ARC/damaged/CRYPTED.ARC", "LICENSE: crunched data: encrypted with a password"},
        DamagedCase{"ARC/damaged/SLOWRLE.ARC",
                    "slow loader: crunched data decodes to more than the stated 108648 bytes"}),
    [](const testing::TestParamInfo<DamagedCase>& param) {
      // GoogleTest takes only letters, digits and underscores in these names, so
      // "ARC/damaged/BADCRC.ARC" becomes "BADCRC". The base names must therefore differ from each
      // other.
      std::string name = param.param.archive;
      name = name.substr(name.rfind('/') + 1);
      return name.substr(0, name.find('.'));
    });

}  // namespace
