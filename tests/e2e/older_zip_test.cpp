// Older ZIPs of other makers (zip, zip into and from a pipe, Python's zipfile, 7-Zip, bsdtar)
// beside archives made by Debian's arc, converted by the real vort binary, with contents
// drawn from a seed: every local record of the older ZIP (data descriptors too) and every
// central record stay byte for byte where they were, with the ZIP's comment; the archive's
// members follow with their own bytes; and unzip, 7-Zip and Python's zipfile test the ZIP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/digest.h"
#include "tests/support/lines.h"
#include "tests/support/run_process.h"
#include "tests/support/setting.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ReadFile;
using testing_support::RunHostProgram;
using testing_support::TempDir;

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes OLD.ZIP of the files named after the mode: "stored", "comments" (deflated, with a
// comment for each member and the ZIP), "stream" (deflated into a stream that cannot seek,
// so with data descriptors) and "stream64" (the same with ZIP64 records forced).
constexpr const char* kPythonMaker = R"(
import sys, zipfile
mode, names = sys.argv[1], sys.argv[2:]
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
out = open('OLD.ZIP', 'wb')
method = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(Stream(out) if mode.startswith('stream') else out, 'w', method) as z:
    for name in names:
        data = open(name, 'rb').read()
        if mode == 'comments':
            info = zipfile.ZipInfo(name, (1999, 12, 31, 23, 59, 58))
            info.compress_type = method
            info.comment = b'about ' + name.encode()
            z.writestr(info, data)
        else:
            with z.open(name, 'w', force_zip64=mode == 'stream64') as f:
                f.write(data)
    if mode == 'comments':
        z.comment = b'the older ZIP'
)";

// Where a ZIP's central directory stands, its comment, and one line a member with every
// field of its central record and the SHA-256 of its whole local record (from its local
// header to the next record: the data descriptor too), by the place of the record.
constexpr const char* kPythonView = R"(
import sys, zipfile, hashlib
data = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
end = zipfile._EndRecData(open(sys.argv[1], 'rb'))
print('directory', z.start_dir, end[zipfile._ECD_SIZE], z.comment.hex())
infos = sorted(z.infolist(), key=lambda i: i.header_offset)
bounds = [i.header_offset for i in infos] + [z.start_dir]
for n, i in enumerate(infos):
    record = data[bounds[n]:bounds[n + 1]]
    print(i.header_offset, i.filename, i.flag_bits, i.compress_type, i.CRC, i.compress_size,
          i.file_size, i.date_time, i.create_system, i.create_version, i.extract_version,
          i.internal_attr, i.external_attr, i.extra.hex(), i.comment.hex(),
          hashlib.sha256(record).hexdigest())
)";

// Tests every member with the password (or only those named), then prints the SHA-256 of
// each named member's bytes.
constexpr const char* kPythonRead = R"(
import sys, zipfile, hashlib
z = zipfile.ZipFile(sys.argv[1])
z.setpassword(sys.argv[2].encode())
names = sys.argv[4:]
if sys.argv[3] == 'all':
    for i in z.infolist():
        z.read(i)
for name in names:
    print(name, hashlib.sha256(z.read(name)).hexdigest())
)";

struct OlderZip {
  const char* maker;
  // Run by sh in a directory of the older files, which it takes as "$@"; writes OLD.ZIP.
  std::string command;
  std::string password;  // of its members, when encrypted
  // The readers that do not know its members' method, and so test only the new members.
  std::set<std::string> unread_by;
  // Its members are the files under their names, stored or deflated and not encrypted, so
  // that PKZIP can compare them with the archive's: the archive may hold one again.
  bool holds_again = true;
};

const std::vector<OlderZip> kOlderZips = {
    {"zip", "zip -q OLD.ZIP \"$@\""},
    {"Python's zipfile, stored", "python3 make.py stored \"$@\""},
    {"Python's zipfile, with comments", "python3 make.py comments \"$@\""},
    {"Python's zipfile into a stream", "python3 make.py stream \"$@\""},
    {"Python's zipfile into a stream, ZIP64", "python3 make.py stream64 \"$@\""},
    {"7-Zip", "7z a -tzip OLD.ZIP \"$@\" >/dev/null"},
    {"bsdtar", "bsdtar --format zip -cf OLD.ZIP \"$@\""},
    {"bsdtar into a pipe, its blocks padded", "bsdtar --format zip -cf - \"$@\" > OLD.ZIP"},
    {"zip into a pipe", "zip -q - \"$@\" > OLD.ZIP"},
    {"zip with ZIP64 records", "zip -q -fz OLD.ZIP \"$@\""},
    {"zip from a pipe", "cat \"$@\" | zip -q OLD.ZIP -", "", {}, false},
    {"zip with bzip2", "zip -q -Z bzip2 OLD.ZIP \"$@\"", "", {}, false},
    {"zip, encrypted", "zip -q -P secret OLD.ZIP \"$@\"", "secret", {}, false},
    {"7-Zip with LZMA", "7z a -tzip -mm=LZMA OLD.ZIP \"$@\" >/dev/null", "", {"unzip"}, false},
    {"7-Zip with Deflate64",
     "7z a -tzip -mm=Deflate64 OLD.ZIP \"$@\" >/dev/null",
     "",
     {"python"},
     false},
};

// A file's bytes drawn from the random source: text that deflates, noise that does not,
// zeros, or nothing.
std::string Contents(std::mt19937& random) {
  const size_t size = random() % 20000;
  std::string bytes;
  switch (random() % 4) {
    case 0:
      while (bytes.size() < size)
        bytes += "line " + std::to_string(random() % 1000) + " of text\r\n";
      break;
    case 1:
      for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(random()));
      break;
    case 2:
      bytes.assign(size, '\0');
      break;
    default:
      break;
  }
  return bytes;
}

using Files = std::map<std::string, std::string>;

// DOS names that no other file of the run has, in any case.
std::string FreshName(std::mt19937& random, std::set<std::string>& taken) {
  for (;;) {
    std::string name;
    for (size_t i = 0, n = 1 + random() % 8; i < n; ++i)
      name.push_back("ABCDEFGHXYZ"[random() % 11]);
    name += "." + std::string(1, "TBD"[random() % 3]) + "XT";
    if (taken.insert(name).second) return name;
  }
}

// Where two byte strings first differ, in words; "" when they do not.
std::string Difference(const std::string& a, const std::string& b) {
  const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (a == b) return "";
  return "they differ from byte " + std::to_string(at - a.begin()) + " of " +
         std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// The lines of a ZIP's view, its first the directory's.
std::vector<std::string> View(const fs::path& zip) {
  const auto view = RunHostProgram(
      {.program = "/usr/bin/python3", .arguments = {"-c", kPythonView, zip.string()}});
  EXPECT_EQ(view.err, "") << zip;
  return testing_support::Lines(view.out);
}

// The directory line's fields: where the directory starts and how long it is.
std::pair<size_t, size_t> DirectoryPlace(const std::string& line) {
  std::stringstream fields(line);
  std::string word;
  size_t start = 0, size = 0;
  fields >> word >> start >> size;
  return {start, size};
}

// Converts an archive of `added` made by arc beside an older ZIP of `older` made by the
// maker, and checks the ZIP that comes out.
void ConvertAndCheck(const OlderZip& maker, const Files& older, const Files& added) {
  e2e::Shelf shelf;
  const fs::path zip = shelf.dl() / "X.ZIP";
  {
    TempDir scratch;
    std::vector<std::string> words = {"-c", maker.command, "sh"};
    for (const auto& [name, bytes] : older) {
      scratch.Write(name, bytes);
      words.push_back(name);
    }
    scratch.Write("make.py", kPythonMaker);
    const auto made =
        RunHostProgram({.program = "/bin/sh", .arguments = words, .cwd = scratch.path()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    fs::copy_file(scratch.path() / "OLD.ZIP", zip);
  }
  {
    TempDir scratch;
    std::vector<std::string> words = {"a", (shelf.dl() / "X.ARC").string()};
    for (const auto& [name, bytes] : added) {
      scratch.Write(name, bytes);
      words.push_back(name);
    }
    const auto made =
        RunHostProgram({.program = "/usr/bin/arc", .arguments = words, .cwd = scratch.path()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  const std::string before = ReadFile(zip);
  const std::vector<std::string> old_view = View(zip);
  ASSERT_FALSE(old_view.empty());

  const auto result = shelf.Vort();
  ASSERT_EQ(result.out, e2e::kBanner + e2e::Progress("X.ARC") + "Done.\r\n" + e2e::Closing(1))
      << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(shelf.dl() / "X.ARC"));

  // The older records where they were, byte for byte; the older central records first in
  // the new directory, as they were.
  const std::string after = ReadFile(zip);
  const std::vector<std::string> new_view = View(zip);
  ASSERT_FALSE(new_view.empty());
  const auto [old_start, old_size] = DirectoryPlace(old_view.front());
  const auto [new_start, new_size] = DirectoryPlace(new_view.front());
  EXPECT_EQ(Difference(after.substr(0, old_start), before.substr(0, old_start)), "")
      << "the older member records";
  EXPECT_EQ(Difference(after.substr(new_start, old_size), before.substr(old_start, old_size)), "")
      << "the older central records";
  EXPECT_EQ(new_view.front().substr(new_view.front().rfind(' ')),
            old_view.front().substr(old_view.front().rfind(' ')));  // the comment
  for (size_t i = 1; i < old_view.size(); ++i) {
    EXPECT_EQ(i < new_view.size() ? new_view[i] : "", old_view[i]);
  }
  std::set<std::string> held_names;
  for (const auto& [name, bytes] : older) held_names.insert(name);
  size_t fresh = 0;
  for (const auto& [name, bytes] : added) fresh += held_names.count(name) ? 0 : 1;
  EXPECT_EQ(new_view.size(), old_view.size() + fresh);

  // Each reader tests the whole ZIP (or, where it knows not the older members' method, the
  // new members), and reads each new member's bytes.
  const bool all_unzip = !maker.unread_by.count("unzip");
  const bool all_7z = !maker.unread_by.count("7z");
  const bool all_python = !maker.unread_by.count("python");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : added) names.push_back(name);
  // The password, where there is one, as each reader takes it.
  const std::vector<std::string> unzip_password =
      maker.password.empty() ? std::vector<std::string>{} : std::vector{"-P"s, maker.password};
  const std::vector<std::string> seven_password =
      maker.password.empty() ? std::vector<std::string>{} : std::vector{"-p" + maker.password};
  auto words = [](std::vector<std::string> head, const std::vector<std::string>& password,
                  const std::vector<std::string>& tail) {
    head.insert(head.end(), password.begin(), password.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  std::vector<std::string> unzip_test = words({"-t", "-q"}, unzip_password, {zip.string()});
  std::vector<std::string> seven_test = words({"t"}, seven_password, {zip.string()});
  if (!all_unzip) unzip_test.insert(unzip_test.end(), names.begin(), names.end());
  if (!all_7z) seven_test.insert(seven_test.end(), names.begin(), names.end());
  const auto unzip = RunHostProgram({.program = "/usr/bin/unzip", .arguments = unzip_test});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.out << unzip.err;
  const auto seven = RunHostProgram({.program = "/usr/bin/7z", .arguments = seven_test});
  EXPECT_EQ(seven.exit_code, 0) << seven.out << seven.err;
  std::vector<std::string> python_read = {"-c", kPythonRead, zip.string(), maker.password,
                                          all_python ? "all" : "named"};
  python_read.insert(python_read.end(), names.begin(), names.end());
  const auto python = RunHostProgram({.program = "/usr/bin/python3", .arguments = python_read});
  EXPECT_EQ(python.err, "");
  std::vector<std::string> expected;
  for (const auto& [name, bytes] : added) {
    expected.push_back(name + " " + testing_support::Sha256Hex(bytes));
    EXPECT_EQ(testing_support::Sha256Hex(
                  RunHostProgram({.program = "/usr/bin/unzip",
                                  .arguments = words({"-p"}, unzip_password, {zip.string(), name})})
                      .out),
              testing_support::Sha256Hex(bytes))
        << name << " by unzip";
    EXPECT_EQ(
        testing_support::Sha256Hex(
            RunHostProgram({.program = "/usr/bin/7z",
                            .arguments = words({"e", "-so"}, seven_password, {zip.string(), name})})
                .out),
        testing_support::Sha256Hex(bytes))
        << name << " by 7z";
  }
  EXPECT_EQ(testing_support::Lines(python.out), expected) << "by Python's zipfile";
}

// VORT_OLDER_ZIPS_SEED and VORT_OLDER_ZIPS_ROUNDS choose the contents and how many rounds
// of every maker.
TEST(OlderZips, KeepTheirRecordsByteForByteAndTakeTheArchivesMembers) {
  for (const char* tool : {"arc", "zip", "unzip", "7z", "bsdtar", "python3"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not on PATH (see scripts/install-deps)";
  const uint64_t seed = testing_support::Setting<uint64_t>("VORT_OLDER_ZIPS_SEED", 20240611);
  const uint64_t rounds = testing_support::Setting<uint64_t>("VORT_OLDER_ZIPS_ROUNDS", 2);
  std::mt19937 random(static_cast<uint32_t>(seed));
  for (uint64_t round = 0; round < rounds; ++round) {
    for (const OlderZip& maker : kOlderZips) {
      SCOPED_TRACE(std::string(maker.maker) + ", round " + std::to_string(round) + " of seed " +
                   std::to_string(seed));
      std::set<std::string> taken;
      Files older, added;
      for (size_t i = 0, n = 1 + random() % 4; i < n; ++i)
        older[FreshName(random, taken)] = Contents(random);
      for (size_t i = 0, n = 1 + random() % 4; i < n; ++i)
        added[FreshName(random, taken)] = Contents(random);
      // The archive holds an older member again, with its bytes, where PKZIP can tell.
      if (maker.holds_again && random() % 3 != 0) added.insert(*older.begin());
      ConvertAndCheck(maker, older, added);
    }
  }
}

}  // namespace
