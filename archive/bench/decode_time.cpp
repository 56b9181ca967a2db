// Decode time of given archives, in process: each archive is read into memory once, then
// decoded whole `rounds` times into a sink that keeps nothing (the member's CRC-16 is still
// kept, as in every unpack). Prints, per method, the bytes decoded per round, the median
// time of a round and its MB/s (10^6 bytes), the MB/s of the fastest round, and a digest of every
// decoded byte, so that two builds can be compared for speed and for identical output.
//
//   decode_time [--rounds N] ARCHIVE...
//
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/mdcd.h"
#include "archive/zoo.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(fs::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

enum class Format { kArc, kZoo, kMdcd };

// ZOO by the tag at offset 20, MDCD by its signature, anything else ARC or PAK.
Format FormatOf(const Bytes& bytes) {
  if (bytes.size() >= 24 && bytes[20] == 0xDC && bytes[21] == 0xA7 && bytes[22] == 0xC4 &&
      bytes[23] == 0xFD)
    return Format::kZoo;
  if (bytes.size() >= 4 &&
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "MDmd")
    return Format::kMdcd;
  return Format::kArc;
}

// Times each member from Begin to End, by method; optionally folds the bytes into a digest.
class TimingSink : public archive::MemberSink {
 public:
  struct Totals {
    uint64_t bytes = 0;
    double seconds = 0;
  };

  explicit TimingSink(bool digest) : digest_(digest) {}
  bool Directory(const archive::MemberInfo&) override { return true; }
  bool Begin(const archive::MemberInfo& info) override {
    member_ = &totals_[info.method];
    start_ = Clock::now();
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    member_->bytes += bytes.size();
    if (!digest_) return;
    for (const uint8_t b : bytes) hash_ = (hash_ ^ b) * 0x100000001B3ull;  // FNV-1a
  }
  void End(bool ok, std::string_view) override {
    member_->seconds += std::chrono::duration<double>(Clock::now() - start_).count();
    if (!ok) ++failed_;
    if (digest_) hash_ = (hash_ ^ (ok ? 1u : 2u)) * 0x100000001B3ull;
  }

  const std::map<std::string, Totals>& totals() const { return totals_; }
  uint64_t hash() const { return hash_; }
  int failed() const { return failed_; }

 private:
  bool digest_;
  std::map<std::string, Totals> totals_;
  Totals* member_ = nullptr;
  Clock::time_point start_;
  uint64_t hash_ = 0xCBF29CE484222325ull;
  int failed_ = 0;
};

struct Archive {
  Format format;
  Bytes bytes;
};

void DecodeAll(const std::vector<Archive>& archives, TimingSink& sink) {
  for (const Archive& a : archives) {
    switch (a.format) {
      case Format::kArc:
        archive::ReadArc(a.bytes, sink);
        break;
      case Format::kZoo:
        archive::ReadZoo(a.bytes, sink);
        break;
      case Format::kMdcd:
        archive::ReadMdcd(a.bytes, sink);
        break;
    }
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  std::vector<Archive> archives;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (word.starts_with("-")) {
      archives.clear();
      break;
    } else {
      Bytes bytes = ReadBytes(argv[i]);
      const Format format = FormatOf(bytes);
      archives.push_back({format, std::move(bytes)});
    }
  }
  if (rounds < 1 || archives.empty()) {
    std::fprintf(stderr, "usage: decode_time [--rounds N] ARCHIVE...\n");
    return 2;
  }

  TimingSink check(true);
  DecodeAll(archives, check);
  std::map<std::string, std::vector<double>> seconds;
  std::vector<double> whole;
  for (int round = 0; round < rounds; ++round) {
    TimingSink sink(false);
    const auto start = Clock::now();
    DecodeAll(archives, sink);
    whole.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    for (const auto& [method, totals] : sink.totals()) seconds[method].push_back(totals.seconds);
  }

  std::printf("%-10s %12s %10s %9s %9s   (median of %d rounds, %zu archives)\n", "method", "bytes",
              "ms", "MB/s", "best", rounds, archives.size());
  uint64_t all_bytes = 0;
  for (const auto& [method, totals] : check.totals()) {
    const double s = Median(seconds[method]);
    all_bytes += totals.bytes;
    std::printf("%-10s %12llu %10.3f %9.1f %9.1f\n", method.c_str(),
                static_cast<unsigned long long>(totals.bytes), s * 1e3, totals.bytes / s / 1e6,
                totals.bytes / Least(seconds[method]) / 1e6);
  }
  const double s = Median(whole);
  std::printf("%-10s %12llu %10.3f %9.1f %9.1f   (headers and all)\n", "archives",
              static_cast<unsigned long long>(all_bytes), s * 1e3, all_bytes / s / 1e6,
              all_bytes / Least(whole) / 1e6);
  std::printf("digest %016llx, %d members failed\n", static_cast<unsigned long long>(check.hash()),
              check.failed());
  return 0;
}
