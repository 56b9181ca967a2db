// Archives made now by Debian's arc decode exactly as `arc x` extracts them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "recording_sink.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

bool ArcOnPath() { return std::system("command -v arc >/dev/null 2>&1") == 0; }

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

int RunIn(const fs::path& directory, const std::string& command) {
  return std::system(
      ("cd '" + directory.string() + "' && " + command + " >/dev/null 2>&1").c_str());
}

// Inputs of every kind that steers arc to another method: text (crunched, squashed),
// random bytes (stored), long runs and a short repetitive file (packed), a skewed alphabet
// (squeezed), an empty and a one-byte file, and one member of several MB.
std::vector<std::pair<std::string, Bytes>> MakeInputs() {
  std::mt19937 random(20261220);
  const std::vector<std::string> words = {"the",  "quick",   "brown",  "fox",    "jumps",
                                          "over", "archive", "member", "decoder"};
  auto text = [&](size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += words[random() % words.size()] + " ";
    return Bytes(out.begin(), out.end());
  };
  auto noise = [&](size_t count) {
    Bytes out(count);
    for (auto& b : out) b = static_cast<uint8_t>(random());
    return out;
  };
  Bytes runs;
  const uint8_t run_bytes[] = {0x00, 0x90, 0x41, 0xFF};
  for (int i = 0; i < 300; ++i)
    runs.insert(runs.end(), 1 + random() % 600, run_bytes[random() % 4]);
  Bytes skewed(30000);
  for (auto& b : skewed) b = static_cast<uint8_t>(random() % 10 < 9 ? random() % 8 : random());
  Bytes big;
  while (big.size() < 4'000'000) {
    const Bytes part = random() % 2 ? text(50) : noise(40);
    big.insert(big.end(), part.begin(), part.end());
  }
  const std::string repetitive = std::string(52, 'A') + std::string(27, 'B');
  return {{"TEXT.TXT", text(20000)}, {"BINARY.BIN", noise(50000)},
          {"RUNS.BIN", runs},        {"SHORT.TXT", Bytes(repetitive.begin(), repetitive.end())},
          {"SKEW.BIN", skewed},      {"EMPTY.TXT", {}},
          {"ONE.BIN", {0x90}},       {"BIG.BIN", big}};
}

class ArcDifferential : public testing::Test {
 protected:
  void SetUp() override {
    if (!ArcOnPath()) GTEST_SKIP() << "arc is not on PATH (Debian package arc)";
    work_ = fs::temp_directory_path() / ("vort-arc-diff-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_ / "in");
    for (const auto& [name, bytes] : MakeInputs()) {
      WriteFile(work_ / "in" / name, bytes);
      names_ += " " + name;
    }
  }
  void TearDown() override {
    if (!work_.empty()) fs::remove_all(work_);
  }

  // Packs every input with `arc <command>`, extracts with `arc x`, decodes with ReadArc, and
  // returns the methods that the members used.
  std::set<std::string> CheckAgainstArc(const std::string& command) {
    const fs::path archive = work_ / (command + ".ARC");
    EXPECT_EQ(RunIn(work_ / "in", "arc " + command + " '" + archive.string() + "'" + names_), 0);
    const fs::path out = work_ / ("x-" + command);
    fs::create_directories(out);
    EXPECT_EQ(RunIn(out, "arc x '" + archive.string() + "'"), 0);

    archive_test::RecordingSink sink;
    const archive::ReadResult result = archive::ReadArc(ReadFile(archive), sink);
    EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems.front());
    EXPECT_EQ(sink.members.size(), MakeInputs().size());
    std::set<std::string> methods;
    for (const auto& member : sink.members) {
      SCOPED_TRACE(command + " " + member.info.name);
      EXPECT_TRUE(member.ok) << member.reason;
      EXPECT_TRUE(member.bytes == ReadFile(out / member.info.name));
      EXPECT_TRUE(member.bytes == ReadFile(work_ / "in" / member.info.name));
      methods.insert(member.info.method);
    }
    return methods;
  }

  fs::path work_;
  std::string names_;
};

TEST_F(ArcDifferential, ArcsOwnChoiceOfMethods) {
  EXPECT_EQ(CheckAgainstArc("a"),
            (std::set<std::string>{"stored", "packed", "squeezed", "crunched"}));
}

TEST_F(ArcDifferential, StoredOnly) {
  EXPECT_EQ(CheckAgainstArc("as"), std::set<std::string>{"stored"});
}

TEST_F(ArcDifferential, SquashedInsteadOfCrunched) {
  EXPECT_EQ(CheckAgainstArc("aq"),
            (std::set<std::string>{"stored", "packed", "squeezed", "squashed"}));
}

// arc's password option XORs the packed bytes: no member may pass as decoded.
TEST_F(ArcDifferential, EncryptedMembersFail) {
  const fs::path archive = work_ / "SECRET.ARC";
  ASSERT_EQ(RunIn(work_ / "in", "arc agsecret '" + archive.string() + "' TEXT.TXT SKEW.BIN"), 0);
  archive_test::RecordingSink sink;
  const archive::ReadResult result = archive::ReadArc(ReadFile(archive), sink);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(sink.members.size(), 2u);
  for (const auto& member : sink.members) {
    EXPECT_FALSE(member.ok) << member.info.name;
    EXPECT_LE(member.bytes.size(), member.info.original_size);
  }
  EXPECT_NE(sink.members[1].reason.find("encrypted with a password"), std::string::npos)
      << sink.members[1].reason;
}

// arc 5.21q ends a squeezed stream at its last whole byte, without an end code: the zero
// bits that fill that byte decode to more symbols (here a run, 90h 14h). The member ends at
// its stated size, and those bytes have the stated CRC.
TEST_F(ArcDifferential, SqueezedStreamWithoutAnEndCode) {
  WriteFile(work_ / "in" / "Z.DAT", Bytes(197645, 0));
  const fs::path archive = work_ / "Z.ARC";
  ASSERT_EQ(RunIn(work_ / "in", "arc aqnw '" + archive.string() + "' Z.DAT"), 0);
  archive_test::RecordingSink sink;
  const archive::ReadResult result = archive::ReadArc(ReadFile(archive), sink);
  EXPECT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems.front());
  ASSERT_EQ(sink.members.size(), 1u);
  EXPECT_EQ(sink.members[0].info.method, "squeezed");
  EXPECT_TRUE(sink.members[0].ok) << sink.members[0].reason;
  EXPECT_TRUE(sink.members[0].bytes == Bytes(197645, 0));
}

}  // namespace
