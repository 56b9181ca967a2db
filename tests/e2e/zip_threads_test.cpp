// PKZIP inside vort deflates the members of one ZIP on as many threads as VORT_ZIP_THREADS
// sets: the ZIP of an archive of many members of mixed content is the same, byte for byte,
// on 1 thread and on 8, and so are those of large members, deflated in pieces; the ZIPs of
// the fixtures are those that PKZIP has always made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/digest.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadFile;
namespace fs = std::filesystem;
using Members = std::vector<std::pair<std::string, std::string>>;

// Converts X.ARC of the members with PKZIP on `threads` threads; `check` looks at the run and
// at the ZIP where it stands; the ZIP's bytes.
std::string ZipOnThreads(
    const Members& members, const char* threads,
    const std::function<void(const testing_support::ProcessResult&, const fs::path&)>& check) {
  SCOPED_TRACE(threads);
  e2e::Shelf shelf;
  std::ofstream(shelf.dl() / "X.ARC", std::ios::binary) << e2e::StoredArc(members);
  const auto result = shelf.Vort({}, {{"VORT_ZIP_THREADS", threads}});
  check(result, shelf.dl() / "X.ZIP");
  return ReadFile(shelf.dl() / "X.ZIP");
}

// unzip -t finds no fault in the ZIP.
void ExpectSound(const fs::path& zip) {
  const auto unzip = testing_support::RunHostProgram(
      {.program = "/usr/bin/unzip", .arguments = {"-t", "-q", zip.string()}});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.out;
}

TEST(ZipThreads, TheZipIsTheSameOnOneThreadAndOnEight) {
  std::mt19937 random(1);
  Members members;
  for (int i = 0; i < 40; ++i) {
    std::string bytes;
    const size_t size = i % 7 == 6 ? 0 : random() % (i % 3 == 0 ? 300000 : 30000);
    while (bytes.size() < size) {
      if (i % 4 == 1)
        bytes.push_back(static_cast<char>(random()));
      else
        bytes += "word " + std::to_string(random() % 3000) + (i % 2 ? " " : "\r\n");
    }
    members.emplace_back("M" + std::to_string(i) + (i % 4 == 1 ? ".BIN" : ".TXT"), bytes);
  }
  std::vector<std::string> zips;
  for (const char* threads : {"1", "8"}) {
    zips.push_back(ZipOnThreads(members, threads, [](const auto& result, const fs::path& zip) {
      EXPECT_EQ(result.out, e2e::kBanner +
                                "X.ARC          Un-archiving.  ZIPing.  Setting Date and Time.  "
                                "Done.\r\n" +
                                e2e::Closing(1));
      EXPECT_EQ(result.err, "");
      ExpectSound(zip);
    }));
  }
  EXPECT_GT(zips[0].size(), 100000u);
  EXPECT_TRUE(zips[0] == zips[1]);
}

// The first 16 hex digits of each fixture's ZIP's SHA-256.
TEST(ZipThreads, TheFixturesMakeTheZipsThatTheyAlwaysMade) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ARC/CPM.ARC", "833d98922be3726e"},      {"ARC/CRUNCH.ARC", "186a733cfa751c3d"},
      {"ARC/SCCRUNCH.ARC", "2a6a371caeea7b30"}, {"ARC/SCSQUASH.ARC", "62817a10c465dc4b"},
      {"ARC/SCSQUEEZ.ARC", "83db1b518d4ac46c"}, {"ARC/XMPACKED.ARC", "c9fd41ad28ca490a"},
      {"ARC/XMSQUASH.ARC", "1d233887040c3411"}, {"ARC/XMSQUEEZ.ARC", "92fe838298b7f1f3"},
      {"ARC/XMSUBDIR.ARC", "5265883c19ded956"}, {"PAK/CRUNCHED.PAK", "fa222ae592b6e2d4"},
      {"PAK/XMCRUSH.PAK", "22f1a7ef105cd073"},  {"ZOO/SAMPLE.ZOO", "8c82533dc180485e"},
      {"ZOO/VARLEN0.ZOO", "8f62d51ed306b66e"},  {"ZOO/ZOODATA.ZOO", "03469c350f05b008"},
  };
  for (const auto& [fixture, hash] : cases) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(fixture + " on " + threads);
      e2e::Shelf shelf;
      const fs::path archive = fs::path(VORT_FIXTURES) / fixture;
      fs::copy_file(archive, shelf.dl() / archive.filename());
      const auto result = shelf.Vort({}, {{"VORT_ZIP_THREADS", threads}});
      EXPECT_EQ(result.err, "");
      const fs::path zip = shelf.dl() / archive.filename().replace_extension(".ZIP");
      EXPECT_EQ(testing_support::Sha256Prefix(ReadFile(zip)), hash);
    }
  }
}

// Members larger than a few MiB are deflated from their files in pieces, on as many threads
// as there are, into one deflate stream: the same bytes on 1 thread and on 8, no larger than
// zip's own at its default level by more than 1%, and stored where deflate does not shrink
// them; pieces of stored blocks and of codes join as well.
TEST(ZipThreads, LargeMembersAreTheSameOnOneThreadAndOnEight) {
  std::mt19937 random(7);
  std::string text, noise(5 << 20, '\0');
  while (text.size() < (9u << 20)) text += "word " + std::to_string(random() % 5000) + "\r\n";
  for (char& b : noise) b = static_cast<char>(random());
  // Stretches of 768 KiB of noise and of text, in turn.
  std::string mixed;
  for (size_t at = 0; mixed.size() < (5u << 20); at += 768 << 10)
    mixed += (at / (768 << 10)) % 2 ? text.substr(at, 768 << 10) : noise.substr(at, 768 << 10);
  const Members members = {
      {"BIG.TXT", text}, {"SMALL.TXT", "a small one"}, {"NOISE.BIN", noise}, {"MIXED.BIN", mixed}};
  // Name, method and compressed size of each member, as zipfile reads them.
  auto listing = [](const fs::path& zip) {
    return testing_support::RunHostProgram(
               {.program = "/usr/bin/python3",
                .arguments = {"-c",
                              "import sys, zipfile\n"
                              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                              "    print(i.filename, i.compress_type, i.compress_size)\n",
                              zip.string()}})
        .out;
  };
  std::vector<std::string> zips;
  std::string listed;
  for (const char* threads : {"1", "8"}) {
    zips.push_back(ZipOnThreads(members, threads, [&](const auto& result, const fs::path& zip) {
      EXPECT_EQ(result.err, "");
      ExpectSound(zip);
      listed = listing(zip);
    }));
  }
  EXPECT_TRUE(zips[0] == zips[1]);
  testing_support::TempDir scratch;
  std::ofstream(scratch.path() / "BIG.TXT", std::ios::binary) << text;
  ASSERT_EQ(testing_support::RunHostProgram({.program = "/usr/bin/zip",
                                             .arguments = {"-q", "-6", "Z.ZIP", "BIG.TXT"},
                                             .cwd = scratch.path()})
                .exit_code,
            0);
  const std::string zips_own = listing(scratch.path() / "Z.ZIP");
  const uint64_t theirs = std::stoull(zips_own.substr(zips_own.rfind(' ') + 1));
  std::istringstream lines(listed);
  std::string name;
  int method = 0;
  uint64_t size = 0;
  std::vector<std::string> seen;
  while (lines >> name >> method >> size) {
    seen.push_back(name + " " + std::to_string(method));
    if (name == "BIG.TXT") {
      EXPECT_LE(size * 100, theirs * 101);
      EXPECT_LT(size, text.size() / 2);
    }
    if (name == "NOISE.BIN") {
      EXPECT_EQ(size, noise.size());
    }
    if (name == "MIXED.BIN") {
      EXPECT_LT(size, mixed.size() * 3 / 4);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"BIG.TXT 8", "MIXED.BIN 8", "NOISE.BIN 0", "SMALL.TXT 0"}));
}

// Several large members, a small one and a stored one among them, deflated in pieces ahead of
// the writer across the members: the same bytes on 1, 3 and 8 threads, and unzip finds each
// member as it was.
TEST(ZipThreads, SeveralLargeMembersAreTheSameOnOneThreadAndOnMore) {
  std::mt19937 random(11);
  auto text = [&](size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += "word " + std::to_string(random() % 7000) + "\r\n";
    bytes.resize(size);
    return bytes;
  };
  std::string noise(5 << 20, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  const Members members = {
      {"ONE.TXT", text(9 << 20)},          {"SMALL.TXT", "a small one\r\n"},
      {"TWO.TXT", text((4 << 20) + 1)},    {"NOISE.BIN", noise},
      {"THREE.TXT", text((6 << 20) + 17)},
  };
  std::vector<std::string> zips;
  for (const char* threads : {"1", "3", "8"}) {
    zips.push_back(ZipOnThreads(members, threads, [&](const auto& result, const fs::path& zip) {
      EXPECT_EQ(result.err, "");
      for (const auto& [name, bytes] : members) {
        const auto unzip = testing_support::RunHostProgram(
            {.program = "/usr/bin/unzip", .arguments = {"-p", zip.string(), name}});
        EXPECT_EQ(unzip.exit_code, 0) << name;
        EXPECT_TRUE(unzip.out == bytes) << name;
      }
    }));
  }
  EXPECT_LT(zips[0].size(), 5u * (1 << 20) + 19u * (1 << 20) / 2);
  EXPECT_TRUE(zips[0] == zips[1]);
  EXPECT_TRUE(zips[0] == zips[2]);
}

}  // namespace
