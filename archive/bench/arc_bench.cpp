// Decode speed of the ARC/PAK reader: arc_bench [-n rounds] archive... prints, per method,
// the original bytes decoded per second (MB = 10^6 bytes).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_reader.h"

namespace {

// Takes every member and keeps nothing; counts the decoded bytes per method.
class CountingSink : public archive::MemberSink {
 public:
  bool Directory(const archive::MemberInfo&) override { return true; }
  // Remembers the method for the Write calls that follow, and accepts the member so that it is
  // decoded.
  bool Begin(const archive::MemberInfo& info) override {
    method_ = info.method;
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override { bytes_[method_] += bytes.size(); }
  void End(bool, std::string_view) override {}
  const std::map<std::string, uint64_t>& bytes() const { return bytes_; }

 private:
  std::string method_;
  std::map<std::string, uint64_t> bytes_;
};

struct Tally {
  uint64_t bytes = 0;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-n" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  // A count that is no number comes out of atoi as 0 and is refused here, which also keeps the
  // division by `rounds` below from being one by zero.
  if (paths.empty() || rounds < 1) {
    std::fprintf(stderr, "usage: arc_bench [-n rounds] archive...\n");
    return 2;
  }
  std::map<std::string, Tally> tallies;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    // Loaded before the clock starts, so disk time is not measured. A file that cannot be opened
    // gives no bytes, and ReadArc then reports that it is no archive.
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    for (int round = 0; round < rounds; ++round) {
      // A new sink each round keeps its counts to that round alone.
      CountingSink sink;
      const auto start = std::chrono::steady_clock::now();
      const archive::ReadResult result = archive::ReadArc(data, sink);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), result.problems.front().c_str());
        return 1;
      }
      // An archive of one method is timed as a whole; mixed archives count per method.
      uint64_t total = 0;
      for (const auto& [method, bytes] : sink.bytes()) total += bytes;
      for (const auto& [method, bytes] : sink.bytes()) {
        tallies[method].bytes += bytes;
        // Time is shared out by decoded bytes: 3 MB crunched and 1 MB stored in 0.04 s count as
        // 0.03 s and 0.01 s. Methods within one archive therefore get the same rate. A total of 0
        // would divide by zero.
        tallies[method].seconds += total ? took.count() * double(bytes) / double(total) : 0;
      }
    }
  }
  for (const auto& [method, tally] : tallies) {
    // Bytes are shown for one round, while the rate divides the sums over all rounds.
    std::printf("%-10s %12llu bytes %9.1f MB/s\n", method.c_str(),
                static_cast<unsigned long long>(tally.bytes / unsigned(rounds)),
                tally.seconds > 0 ? double(tally.bytes) / tally.seconds / 1e6 : 0.0);
  }
  return 0;
}
