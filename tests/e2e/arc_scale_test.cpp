// Archives made now by Debian's arc, hundreds of them, converted by the real vort binary:
// every member of every ZIP must be the file it was made from, under its name and with its
// date. The inputs are of the kinds that steer arc to each of its methods and to the end of
// its streams: text, random bytes, one-byte runs, runs of 90h, skewed byte counts, empty
// and large files. VORT_ARC_SCALE_COUNT and VORT_ARC_SCALE_SEED choose how many archives
// and which (tests/soak arc-scale runs any count with any seed).
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/support/run_process.h"
#include "tests/support/setting.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Source {
  std::string name;  // as arc stores it
  Bytes bytes;
  std::tm when{};  // DOS date and time fields, even seconds
};

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : random_() % n; }

  Bytes Text(size_t size) {
    static const char* const kWords[] = {"the",      "archive", "member", "of",  "a",
                                         "bulletin", "board",   "files",  "DOS", "and",
                                         "download", "\r\n",    "zoo",    "arc", "1989"};
    std::string out;
    while (out.size() < size) out += std::string(kWords[Below(std::size(kWords))]) + " ";
    out.resize(size);
    return Bytes(out.begin(), out.end());
  }
  Bytes Noise(size_t size) {
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random_());
    return out;
  }
  // One byte repeated: squeezed streams of these end in padding that decodes to more.
  Bytes OneByteRun(size_t size) {
    static const uint8_t kBytes[] = {0x00, 0x20, 0x90, 0xFF, 0x41};
    return Bytes(size, kBytes[Below(std::size(kBytes))]);
  }
  // Runs of 90h, the run-length marker, among short runs of other bytes.
  Bytes MarkerRuns(size_t size) {
    Bytes out;
    while (out.size() < size) {
      const uint8_t byte = Below(3) == 0 ? static_cast<uint8_t>(random_()) : 0x90;
      out.insert(out.end(), 1 + Below(Below(2) ? 4 : 400), byte);
    }
    out.resize(size);
    return out;
  }
  // A few byte values of very different counts, in no order: Huffman codes win.
  Bytes Skewed(size_t size) {
    const size_t symbols = 2 + Below(12);
    Bytes out(size);
    for (uint8_t& b : out) {
      size_t rank = 0;
      while (rank + 1 < symbols && Below(3) != 0) ++rank;
      b = static_cast<uint8_t>(rank * 37 + 5);
    }
    return out;
  }

  Bytes Content() {
    switch (Below(14)) {
      case 0:
        return {};
      case 1:
      case 2:
        return OneByteRun(1 + Below(Below(2) ? 300 : 200'000));
      case 3:
      case 4:
        return MarkerRuns(1 + Below(20'000));
      case 5:
      case 6:
        return Skewed(1 + Below(20'000));
      case 7:
      case 8:
        return Noise(Below(10'000));
      case 9:
        return Below(25) == 0 ? Large() : Text(Below(200));
      default:
        return Text(Below(20'000));
    }
  }
  Bytes Large() {
    Bytes out;
    while (out.size() < 500'000 + Below(1'000'000)) {
      Bytes part = Below(2) ? Text(5000) : Skewed(3000);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  std::tm When() {
    std::tm when{};
    when.tm_year = 80 + static_cast<int>(Below(40));
    when.tm_mon = static_cast<int>(Below(12));
    when.tm_mday = 1 + static_cast<int>(Below(28));
    when.tm_hour = static_cast<int>(Below(24));
    when.tm_min = static_cast<int>(Below(60));
    when.tm_sec = 2 * static_cast<int>(Below(30));
    return when;
  }

  std::string Name(size_t index) {
    static const char* const kExtensions[] = {"TXT", "DAT", "BIN", "doc", "", "C"};
    std::string name = (Below(3) == 0 ? "file" : "F") + std::to_string(index);
    const std::string extension = kExtensions[Below(std::size(kExtensions))];
    return extension.empty() ? name : name + "." + extension;
  }

 private:
  std::mt19937_64 random_;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct MadeArchive {
  std::string name;     // X.ARC
  std::string command;  // arc's
  std::vector<Source> members;
};

class ArcScale : public testing::Test, protected e2e::Shelf {
 protected:
  void SetUp() override {
    if (std::system("command -v arc >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "arc is not on PATH (Debian package arc)";
    fs::create_directories(sources());
  }
  fs::path sources() const { return root() / "SRC"; }

  // Writes the archive's member files and the script that makes it with arc from them.
  void Prepare(const MadeArchive& archive, size_t index) {
    const fs::path folder = sources() / std::to_string(index);
    fs::create_directories(folder);
    std::string names;
    for (const Source& source : archive.members) {
      const fs::path file = folder / source.name;
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(source.bytes.data()),
                 static_cast<std::streamsize>(source.bytes.size()));
      std::tm when = source.when;
      fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                    std::chrono::system_clock::from_time_t(timegm(&when))));
      names += " " + source.name;
    }
    std::ofstream(folder / "make.sh")
        << "cd '" << folder.string() << "' && TZ=UTC arc " << archive.command << " '"
        << (dl() / archive.name).string() << "'" << names << " >/dev/null 2>&1\n";
  }

  // Runs the scripts, several at a time.
  void MakeAll() {
    const std::string command = "ls '" + sources().string() + "'/*/make.sh | xargs -P 8 -n 1 sh";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(sources());
  }

  void ExpectZipHolds(const MadeArchive& archive) {
    SCOPED_TRACE(archive.name + " (arc " + archive.command + ")");
    const fs::path zip_path = dl() / (archive.name.substr(0, archive.name.find('.')) + ".ZIP");
    EXPECT_FALSE(fs::exists(dl() / archive.name));
    int error = 0;
    zip_t* zip = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr) << "no ZIP made: " << zip_path;
    EXPECT_EQ(zip_get_num_entries(zip, 0), static_cast<zip_int64_t>(archive.members.size()));
    for (const Source& source : archive.members) {
      const std::string name = Upper(source.name);
      SCOPED_TRACE(name);
      zip_stat_t stat;
      ASSERT_EQ(zip_stat(zip, name.c_str(), 0, &stat), 0) << "no member of that name";
      Bytes bytes(stat.size);
      zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(zip_fread(file, bytes.data(), bytes.size()),
                static_cast<zip_int64_t>(bytes.size()));
      zip_fclose(file);
      EXPECT_TRUE(bytes == source.bytes)
          << "bytes differ, " << bytes.size() << " of " << source.bytes.size();
      std::tm when = source.when;
      when.tm_isdst = -1;
      EXPECT_EQ(stat.mtime, std::mktime(&when));  // as libzip reads DOS fields: local time
    }
    zip_close(zip);
  }
};

TEST_F(ArcScale, EveryMemberOfEveryConvertedArchiveIsItsSource) {
  const uint64_t count = testing_support::Setting<uint64_t>("VORT_ARC_SCALE_COUNT", 250);
  const uint64_t seed = testing_support::Setting<uint64_t>("VORT_ARC_SCALE_SEED", 1989);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Generator generator(seed);
  static const char* const kCommands[] = {"anw", "aqnw", "asnw"};
  std::vector<MadeArchive> archives(count);
  for (size_t i = 0; i < count; ++i) {
    MadeArchive& archive = archives[i];
    const std::string number = std::to_string(i);
    archive.name = "A" + std::string(7 - std::min<size_t>(7, number.size()), '0') + number + ".ARC";
    archive.command = kCommands[generator.Below(std::size(kCommands))];
    const size_t members = 1 + generator.Below(5);
    for (size_t m = 0; m < members; ++m)
      archive.members.push_back({generator.Name(m), generator.Content(), generator.When()});
    Prepare(archive, i);
  }
  ASSERT_NO_FATAL_FAILURE(MakeAll());
  const auto run = Vort();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("Finished!    " + std::to_string(count) + " files converted."),
            std::string::npos)
      << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0) << run.err;
  for (const MadeArchive& archive : archives) ExpectZipHolds(archive);
}

}  // namespace
