// MakeZip against Info-ZIP zip, as PKZIP ran it (zip -k -X): the same members, and where the
// disk runs full, nothing of the new ZIP, an older ZIP as it was, and a line that says so.
#include "tools/archivers/zip_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Every field of each member as Python's zipfile reads it, but the version of the program
// that made it and the compressed size; those sizes summed.
struct Read {
  std::string fields;
  uint64_t compressed = 0;
};

Read Members(const fs::path& zip) {
  const std::string out =
      testing_support::RunHostProgram(
          {.program = "/usr/bin/python3",
           .arguments = {"-c",
                         "import sys, zipfile\n"
                         "infos = zipfile.ZipFile(sys.argv[1]).infolist()\n"
                         "print(sum(i.compress_size for i in infos))\n"
                         "for i in infos:\n"
                         "  print(i.filename, i.date_time, i.compress_type,\n"
                         "        i.file_size, i.CRC, i.create_system, i.extract_version,\n"
                         "        i.flag_bits, i.internal_attr, i.external_attr, i.extra)",
                         zip.string()}})
          .out;
  const size_t line = out.find('\n');
  if (line == std::string::npos) return {};
  return {out.substr(line + 1), std::stoull(out.substr(0, line))};
}

// Text that deflates, noise above and below libzip's buffer that deflate cannot shrink, an
// empty file, a file of text with a control character; dated on an odd second, before 1980,
// in summer time.
TEST(MakeZip, TheMembersAreThoseThatZipMakes) {
  TempDir work;
  std::mt19937 random(1989);
  auto noise = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
  };
  std::string text;
  for (int line = 0; text.size() < 50000; ++line)
    text += "line " + std::to_string(line * 13 % 997) + " of the text\r\n";
  const std::vector<std::tuple<std::string, std::string, const char*>> files = {
      {"TEXT.TXT", text, "2001-02-03 04:05:07"},
      {"NOISE.BIN", noise(20000), "1975-06-07 08:09:10"},
      {"SMALL.BIN", noise(3000), "2024-07-01 12:00:00"},
      {"EMPTY.TXT", "", "1995-01-01 00:00:00"},
      {"BELL.TXT", "ring \x07 ring\r\n", "1995-01-01 00:00:01"},
  };
  tools::ZipJob job{.dos_name = "C:\\X.ZIP", .zip = work.path() / "X.ZIP"};
  std::string names;
  for (const auto& [name, bytes, stamp] : files) {
    work.Write("IN/" + name, bytes);
    ASSERT_EQ(std::system(("TZ=Europe/Berlin touch -d '" + std::string(stamp) + "' '" +
                           (work.path() / "IN" / name).string() + "'")
                              .c_str()),
              0);
    job.inputs.push_back({"C:\\IN\\" + name, name, work.path() / "IN" / name});
    names += " " + name;
  }
  ASSERT_EQ(std::system(("cd '" + (work.path() / "IN").string() +
                         "' && TZ=Europe/Berlin zip -q -k -X ../ZIP.ZIP" + names)
                            .c_str()),
            0);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  std::vector<std::string> problems;
  EXPECT_EQ(tools::MakeZip(job, problems), tools::zip_exit::kDone);
  EXPECT_EQ(problems, std::vector<std::string>{});
  // Another deflater makes other bytes, as valid: the compressed sizes agree within 1% in
  // sum, and every other field exactly (a member stored where zip stores it, too).
  const Read ours = Members(job.zip), zips = Members(work.path() / "ZIP.ZIP");
  EXPECT_EQ(ours.fields, zips.fields);
  EXPECT_NE(ours.fields, "");
  EXPECT_LE(ours.compressed * 100, zips.compressed * 101);
  EXPECT_GE(ours.compressed * 100, zips.compressed * 99);
}

TEST(MakeZip, ADiskWithoutRoomForTheNewZipKeepsEverythingAsItWas) {
  testing_support::SmallDisk disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  TempDir work;
  std::mt19937 random(64);
  std::string noise(100000, '\0');  // more than the disk holds, and deflate cannot shrink it
  for (char& b : noise) b = static_cast<char>(random());
  work.Write("NOISE.BIN", noise);
  const tools::ZipJob job{.dos_name = "D:\\X.ZIP",
                          .zip = disk.path() / "X.ZIP",
                          .inputs = {{"C:\\W\\NOISE.BIN", "NOISE.BIN", work.path() / "NOISE.BIN"}},
                          .move = true};
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "an older ZIP" : "a new ZIP");
    if (older) {
      TempDir scratch;
      scratch.Write("OLD.TXT", "old");
      ASSERT_EQ(std::system(("cd '" + scratch.path().string() + "' && zip -q '" + job.zip.string() +
                             "' OLD.TXT")
                                .c_str()),
                0);
    }
    const std::string before = older ? ReadFile(job.zip) : "";
    std::vector<std::string> problems;
    EXPECT_EQ(tools::MakeZip(job, problems), tools::zip_exit::kFailed);
    EXPECT_EQ(problems, std::vector<std::string>{"the new D:\\X.ZIP cannot be written: the disk "
                                                 "is full"});
    EXPECT_EQ(ReadFile(work.path() / "NOISE.BIN"), noise);
    std::vector<fs::path> left(fs::directory_iterator(disk.path()), {});
    EXPECT_EQ(left, older ? std::vector<fs::path>{job.zip} : std::vector<fs::path>{});
    if (older) {
      EXPECT_EQ(ReadFile(job.zip), before);
    }
  }
}

}  // namespace
