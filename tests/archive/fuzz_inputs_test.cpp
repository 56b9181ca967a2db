// Inputs that the fuzz targets found (crashes that were fixed, and a few that reach deep
// into the readers) decode again here, in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/mdcd.h"
#include "archive/zoo.h"
#include "tests/archive/recording_sink.h"

namespace {

using Reader = archive::ReadResult (*)(std::span<const uint8_t>, archive::MemberSink&);

void DecodeEveryInput(const std::string& folder, Reader read) {
  const std::filesystem::path dir = std::filesystem::path(VORT_FUZZ_INPUTS) / folder;
  int inputs = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (file.path().filename() == "README.md") continue;
    SCOPED_TRACE(file.path().string());
    std::ifstream in(file.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    archive_test::RecordingSink sink;  // checks that no member outgrows its stated size
    archive::ReadResult result = read(bytes, sink);
    EXPECT_EQ(result.ok, result.problems.empty());
    for (const auto& m : sink.members) {
      EXPECT_TRUE(m.ended);
      if (m.ok) {
        EXPECT_EQ(m.bytes.size(), m.info.original_size);
      }
      EXPECT_EQ(m.ok, m.reason.empty());
    }
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "no kept inputs in " << dir;
}

TEST(FuzzInputs, Zoo) { DecodeEveryInput("zoo", archive::ReadZoo); }
TEST(FuzzInputs, Mdcd) { DecodeEveryInput("mdcd", archive::ReadMdcd); }

}  // namespace
