// Inputs the fuzzer found or kept (tests/fuzz/arc/), decoded again in every build, so that
// the sanitizer builds check them too: rle-bomb-* are its timeouts (a run-length bomb with
// stated sizes of 369 MB and 2.3 GB), min-* the merged corpus of inputs up to 1 KiB.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/arc_reader.h"
#include "recording_sink.h"

namespace {

namespace fs = std::filesystem;

// As the fuzz target: members stating more than 8 MiB are declined (a run-length bomb
// stating hundreds of MB decodes to all of them, which takes long in sanitizer builds).
class BoundedSink : public archive_test::RecordingSink {
 public:
  bool Begin(const archive::MemberInfo& info) override {
    return info.original_size <= (8u << 20) && RecordingSink::Begin(info);
  }
};

TEST(ArcFuzzInputs, DecodeWithinTheirStatedSizes) {
  const fs::path directory = fs::path(VORT_FIXTURES) / ".." / "fuzz" / "arc";
  size_t inputs = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    BoundedSink sink;
    const archive::ReadResult result = archive::ReadArc(bytes, sink);
    EXPECT_EQ(result.ok, result.problems.empty());
    for (const auto& member : sink.members) {
      EXPECT_TRUE(member.ended);
      EXPECT_LE(member.bytes.size(), member.info.original_size);
      EXPECT_EQ(member.ok, member.reason.empty());
      if (member.ok) {
        EXPECT_EQ(member.bytes.size(), member.info.original_size);
      }
    }
    ++inputs;
  }
  EXPECT_GT(inputs, 0u) << "no inputs in " << directory;
}

}  // namespace
