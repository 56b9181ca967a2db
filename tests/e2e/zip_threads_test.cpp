// PKZIP inside vort deflates the members of one ZIP on as many threads as VORT_ZIP_THREADS
// sets: the ZIP of an archive of many members of mixed content is the same, byte for byte,
// on 1 thread and on 8.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/run_process.h"

namespace {

using testing_support::ReadFile;

TEST(ZipThreads, TheZipIsTheSameOnOneThreadAndOnEight) {
  std::mt19937 random(1);
  std::vector<std::pair<std::string, std::string>> members;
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
    SCOPED_TRACE(threads);
    e2e::Shelf shelf;
    std::ofstream(shelf.dl() / "X.ARC", std::ios::binary) << e2e::StoredArc(members);
    const auto result = shelf.Vort({}, {{"VORT_ZIP_THREADS", threads}});
    EXPECT_EQ(result.out, e2e::kBanner +
                              "X.ARC          Un-archiving.  ZIPing.  Setting Date and Time.  "
                              "Done.\r\n" +
                              e2e::Closing(1));
    EXPECT_EQ(result.err, "");
    zips.push_back(ReadFile(shelf.dl() / "X.ZIP"));
    const auto unzip = testing_support::RunHostProgram(
        {.program = "/usr/bin/unzip", .arguments = {"-t", "-q", (shelf.dl() / "X.ZIP").string()}});
    EXPECT_EQ(unzip.exit_code, 0) << unzip.out;
  }
  EXPECT_GT(zips[0].size(), 100000u);
  EXPECT_TRUE(zips[0] == zips[1]);
}

}  // namespace
