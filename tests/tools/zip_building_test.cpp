// The ZIP64 records of a built ZIP as unzip, 7-Zip and Python's zipfile read them: with the
// limits lowered to small numbers, the sizes, places and count that reach them take their
// ZIP64 forms and the others do not; with the real limits, a small ZIP has none.
#include "tools/archivers/zip_building.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/host/plain_file.h"
#include "tests/support/lines.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunHostProgram;
using testing_support::TempDir;

// One line a member: its name, sizes and place as zipfile reads them, whether its central
// record and its local header hold a ZIP64 field, and its version needed; then whether the
// ZIP has a ZIP64 end record, and what testzip finds.
constexpr const char* kPythonView = R"(
import struct, sys, zipfile
data = open(sys.argv[1], 'rb').read()
def zip64(extra):
    at = 0
    while at + 4 <= len(extra):
        id, size = struct.unpack('<HH', extra[at:at + 4])
        if id == 1:
            return 'zip64'
        at += 4 + size
    return '-'
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    at = i.header_offset
    n, e = struct.unpack('<HH', data[at + 26:at + 30])
    print(i.filename, i.file_size, i.compress_size, at, zip64(i.extra),
          zip64(data[at + 30 + n:at + 30 + n + e]), i.extract_version)
print('end', 'zip64' if data[-42:-38] == b'PK\x06\x07' else '-', z.testzip())
)";

struct Built {
  std::vector<uint8_t> bytes;
  tools::ZipDirectory directory;
};

TEST(BuildZip, Zip64FieldsStandWhereTheyAreNeededAndOnlyThen) {
  TempDir work;
  std::mt19937 random(64);
  std::string noise(3000, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  std::string text;
  for (int line = 0; text.size() < 50000; ++line) text += "line " + std::to_string(line) + "\r\n";
  const std::string small = "small text";
  work.Write("OLD.TXT", "an older member");
  ASSERT_EQ(
      RunHostProgram({"/usr/bin/zip", {"-q", "-X", "OLD.ZIP", "OLD.TXT"}, work.path()}).exit_code,
      0);
  std::vector<uint8_t> older;
  ASSERT_EQ(machine::ReadPlainFile(work.path() / "OLD.ZIP", older), std::nullopt);
  const auto older_directory = tools::ReadZipDirectory(older);
  ASSERT_TRUE(older_directory);
  auto span = [](const std::string& bytes) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  // Two of files too large to deflate whole: text deflated in pieces, noise stored.
  std::string large_text, large_noise(5 << 20, '\0');
  for (int line = 0; large_text.size() < (5u << 20); ++line)
    large_text += "large line " + std::to_string(line % 7919) + "\r\n";
  for (char& b : large_noise) b = static_cast<char>(random());
  work.Write("LARGE.TXT", large_text);
  work.Write("LARGE.BIN", large_noise);
  const std::vector<tools::NewMember> members = {
      {"NOISE.BIN", false, span(noise), 0x5021, 0},
      {"TEXT.TXT", false, span(text), 0x5021, 0},
      {"SMALL.TXT", false, span(small), 0x5021, 0},
      {"LARGE.TXT", false, {}, 0x5021, 0, work.path() / "LARGE.TXT", large_text.size()},
      {"LARGE.BIN", false, {}, 0x5021, 0, work.path() / "LARGE.BIN", large_noise.size()}};
  struct Case {
    const char* what;
    tools::ZipLimits limits;
    // Of NOISE.BIN, TEXT.TXT, SMALL.TXT, LARGE.TXT and LARGE.BIN: ZIP64 fields in the
    // central record and in the local header; and a ZIP64 end record.
    std::vector<std::string> central, local;
    std::string end;
  };
  const std::vector<Case> cases = {
      {"the real limits", {}, {"-", "-", "-", "-", "-"}, {"-", "-", "-", "-", "-"}, "-"},
      {"sizes and places of 1000 and more, 4 members and more",
       {4, 1000},
       {"zip64", "zip64", "zip64", "zip64", "zip64"},
       {"zip64", "zip64", "-", "zip64", "zip64"},
       "zip64"},
      {"4 members and more", {4}, {"-", "-", "-", "-", "-"}, {"-", "-", "-", "-", "-"}, "zip64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const auto built = tools::BuildZip(older, *older_directory, members, why, c.limits);
    ASSERT_TRUE(built) << why;
    const fs::path zip = work.path() / "NEW.ZIP";
    std::ofstream(zip, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(built->data()), static_cast<long>(built->size()));
    const auto made = tools::ReadZipDirectory(*built);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->entries.size(), 6u);
    EXPECT_EQ(made->entries[4].method, 8);
    EXPECT_LT(made->entries[4].compressed_size, large_text.size() / 4);
    EXPECT_EQ(made->entries[5].method, 0);
    std::vector<std::string> expected = {testing_support::Lines(
        RunHostProgram(
            {"/usr/bin/python3", {"-c", kPythonView, (work.path() / "OLD.ZIP").string()}})
            .out)[0]};
    for (size_t i = 0; i < members.size(); ++i) {
      const tools::ZipEntry& entry = made->entries[i + 1];
      const bool zip64 = c.local[i] == "zip64" || c.central[i] == "zip64";
      expected.push_back(members[i].name + " " + std::to_string(members[i].size()) + " " +
                         std::to_string(entry.compressed_size) + " " +
                         std::to_string(entry.local_offset) + " " + c.central[i] + " " +
                         c.local[i] + " " +
                         (zip64               ? "45"
                          : entry.method == 0 ? "10"
                                              : "20"));
    }
    expected.push_back("end " + c.end + " None");
    EXPECT_EQ(testing_support::Lines(
                  RunHostProgram({"/usr/bin/python3", {"-c", kPythonView, zip.string()}}).out),
              expected);
    const auto unzip = RunHostProgram({"/usr/bin/unzip", {"-t", "-q", zip.string()}});
    EXPECT_EQ(unzip.exit_code, 0) << unzip.out << unzip.err;
    const auto seven = RunHostProgram({"/usr/bin/7z", {"t", zip.string()}});
    EXPECT_EQ(seven.exit_code, 0) << seven.out;
  }
}

// Many members of mixed content (text that deflates, noise that is stored, empty ones, a name
// beyond ASCII), enough for 8 threads: the ZIP's bytes on 8 threads are those on 1, whether
// the number is asked for or set in VORT_ZIP_THREADS, and Python's zipfile reads every member
// back as it was.
TEST(BuildZip, TheBytesAreTheSameOnOneThreadAndOnEight) {
  TempDir work;
  std::mt19937 random(8);
  std::vector<std::string> contents;
  std::vector<std::string> names;
  for (int i = 0; i < 48; ++i) {
    std::string bytes;
    const size_t size = i % 6 == 5 ? 0 : random() % (i % 3 == 0 ? 400000 : 20000);
    while (bytes.size() < size) {
      if (i % 4 == 1) {
        bytes.push_back(static_cast<char>(random()));
      } else {
        bytes +=
            "line " + std::to_string(random() % 5000) + " of member " + std::to_string(i) + "\r\n";
      }
    }
    contents.push_back(bytes);
    names.push_back(i == 7 ? "CAF\x82" + std::to_string(i) + ".TXT"
                           : "M" + std::to_string(i) + (i % 4 == 1 ? ".BIN" : ".TXT"));
  }
  std::vector<tools::NewMember> members;
  uint64_t bytes = 0;
  for (size_t i = 0; i < contents.size(); ++i) {
    members.push_back({names[i],
                       false,
                       {reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size()},
                       0x5021,
                       static_cast<uint16_t>(i)});
    bytes += contents[i].size();
  }
  ASSERT_GE(bytes, 8u * 256 * 1024);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(tools::DeflateThreads(members, 8), std::min(8u, cores));
  EXPECT_EQ(tools::DeflateThreads(members, 1), 1u);
  // A single member, or a few tiny ones, get no threads but the caller's; a few small ones
  // one each, and one for each 4 KiB at most.
  EXPECT_EQ(tools::DeflateThreads({members[0]}, 8), 1u);
  const auto sized = [](size_t size) { return tools::NewMember{"S", false, {}, 0, 0, "S", size}; };
  EXPECT_EQ(tools::DeflateThreads({sized(1000), sized(3000), sized(4000)}, 8), 1u);
  EXPECT_EQ(tools::DeflateThreads({sized(5000), sized(20000), sized(1024)}, 8),
            std::min(3u, cores));
  EXPECT_EQ(tools::DeflateThreads({sized(6000), sized(2000), sized(1000)}, 8), std::min(2u, cores));

  const tools::ZipDirectory none;
  std::string why;
  const auto one = tools::BuildZip({}, none, members, why, {}, 1);
  ASSERT_TRUE(one) << why;
  const auto eight = tools::BuildZip({}, none, members, why, {}, 8);
  ASSERT_TRUE(eight) << why;
  EXPECT_TRUE(*one == *eight);
  for (const char* setting : {"1", "8"}) {
    SCOPED_TRACE(setting);
    setenv("VORT_ZIP_THREADS", setting, 1);
    EXPECT_EQ(tools::ZipThreadSetting(), static_cast<unsigned>(std::stoul(setting)));
    const auto set = tools::BuildZip({}, none, members, why);
    ASSERT_TRUE(set) << why;
    EXPECT_TRUE(*set == *one);
  }
  unsetenv("VORT_ZIP_THREADS");

  const fs::path zip = work.path() / "MANY.ZIP";
  std::ofstream(zip, std::ios::binary)
      .write(reinterpret_cast<const char*>(one->data()), static_cast<long>(one->size()));
  std::vector<std::string> expected;
  size_t stored = 0;
  for (const tools::NewMember& member : members) {
    const tools::ZipEntry digest = tools::Digest(member.contents);
    expected.push_back(std::to_string(digest.size) + " " + std::to_string(digest.crc32));
  }
  const auto directory = tools::ReadZipDirectory(*one);
  ASSERT_TRUE(directory);
  for (const tools::ZipEntry& entry : directory->entries) stored += entry.method == 0 ? 1 : 0;
  EXPECT_EQ(stored, 16u);  // the noise and the empty members
  EXPECT_EQ(testing_support::Lines(RunHostProgram({"/usr/bin/python3",
                                                   {"-c",
                                                    "import sys, zipfile, zlib\n"
                                                    "z = zipfile.ZipFile(sys.argv[1])\n"
                                                    "for i in z.infolist():\n"
                                                    "  data = z.read(i)\n"
                                                    "  print(len(data), zlib.crc32(data))",
                                                    zip.string()}})
                                       .out),
            expected);
}

// A member's file that holds other than the size that it had, small or large, grown or shrunk,
// alone or behind a large member whose pieces are deflated before it, makes no ZIP.
TEST(BuildZip, AFileThatChangedSizeMakesNoZip) {
  TempDir work;
  const std::string small = "a small file", large(6 << 20, 'x'), before(5 << 20, 'y');
  work.Write("SMALL.TXT", small);
  work.Write("LARGE.TXT", large);
  work.Write("BEFORE.TXT", before);
  struct Case {
    const char* name;
    uint64_t size;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"SMALL.TXT", small.size() - 1, "SMALL.TXT changed while it was read"},
      {"SMALL.TXT", small.size() + 1, "SMALL.TXT cannot be read: it got shorter"},
      {"LARGE.TXT", large.size() - 1, "LARGE.TXT changed while it was read"},
      {"LARGE.TXT", large.size() + 1, "LARGE.TXT cannot be read: it got shorter"},
      {"NONE.TXT", large.size(), "NONE.TXT cannot be read: file not found"},
  };
  for (const bool behind : {false, true}) {
    for (const unsigned threads : {1u, 8u}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " on " +
                     std::to_string(threads) + (behind ? ", behind BEFORE.TXT" : ""));
        std::vector<tools::NewMember> members;
        if (behind)
          members.push_back(
              {"BEFORE.TXT", false, {}, 0x5021, 0, work.path() / "BEFORE.TXT", before.size()});
        members.push_back({c.name, false, {}, 0x5021, 0, work.path() / c.name, c.size});
        std::string why;
        EXPECT_FALSE(tools::BuildZip({}, {}, members, why, {}, threads));
        EXPECT_EQ(why, c.why);
      }
    }
  }
}

}  // namespace
