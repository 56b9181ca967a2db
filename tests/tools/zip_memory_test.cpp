// MakeZip in bounded memory, each run in a child process of its own, measured by its peak
// resident size and run again under an address-space limit of 512 MiB: a member of 1 GiB
// into a new ZIP, and a small one added to an older ZIP of 2 GiB. They write a few GiB below
// the temporary directory and are skipped unless VORT_BIG_ZIP_MEMORY=1 asks for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/archivers/zip_check.h"
#include "tools/archivers/zip_directory.h"
#include "tools/archivers/zip_maker.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Peaks are compared in KiB because that is the unit in which Linux gives ru_maxrss: 100 * 1024 =
// 102400 KiB is 100 MiB, about a tenth of the 1 GiB member.
constexpr long kMostResidentKiB = 100 * 1024;
// setrlimit counts bytes: 512 << 20 = 536870912, the same limit as the 524288 KiB that the traces
// below give for ulimit -v.
constexpr rlim_t kAddressSpace = rlim_t{512} << 20;

// The defaults stand when the fork or the wait fails or a signal ends the child. -1 can never be a
// real exit status, which lies between 0 and 255, whereas a peak of 0 would pass the memory check,
// so the exit code has to be checked as well.
struct ChildRun {
  int exit_code = -1;
  long peak_kib = 0;
};

// MakeZip on the job in a child process, under the address-space limit where one is given.
ChildRun MakeZipInChild(const tools::ZipJob& job, rlim_t limit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit space = {limit, limit};
    // The limit is set after the fork, so it binds the child alone and the test process can still
    // run the other cases. Exit code 100 marks a limit that could not be set.
    if (limit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &space) != 0) _exit(100);
    std::vector<std::string> problems;
    const int status = tools::MakeZip(job, problems);
    for (const std::string& problem : problems) fprintf(stderr, "%s\n", problem.c_str());
    // _exit leaves out the exit handlers and stdio buffers that the child copied from the test
    // process, which will run and flush its own. The problems printed above still come out, since
    // stderr is unbuffered.
    _exit(status);
  }
  ChildRun run;
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // largest peak of the children waited for so far, and an earlier run could hide a later one.
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
    run.peak_kib = usage.ru_maxrss;
  }
  return run;
}

bool Asked() {
  const char* asked = std::getenv("VORT_BIG_ZIP_MEMORY");
  return asked != nullptr && std::string(asked) == "1";
}

// `size` bytes of text and binary that deflate as files do, each MiB other than the last.
void WriteMixedFile(const fs::path& path, uint64_t size) {
  // The fixed seed makes the same file at each run, so the peaks and ZIP sizes of different runs
  // can be compared.
  std::mt19937 random(1);
  std::string block;
  while (block.size() < (1u << 20)) {
    if (random() % 64 == 0)
      for (int i = 0; i < 50; ++i) block.push_back(static_cast<char>(random()));
    else
      block += "word " + std::to_string(random() % 20000) + "\r\n";
  }
  // The last append can overshoot 1 MiB by up to 49 bytes; the cut makes the block exactly 1048576
  // bytes.
  block.resize(1 << 20);
  std::ofstream out(path, std::ios::binary);
  for (uint64_t written = 0, i = 0; written < size; written += block.size(), ++i) {
    const std::string mark = std::to_string(i);
    // The block's number overwrites as many characters as it has digits, so the block keeps its
    // length: block 12 changes the first two bytes only.
    block.replace(0, mark.size(), mark);
    // The last write is cut to what is left: for a size of 2.5 MiB the third write takes 524288
    // bytes, while `written` still grows by a whole block and ends the loop.
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - written)));
  }
}

TEST(ZipMemory, AMemberOf1GiBGoesIntoANewZipInBoundedMemory) {
  if (!Asked()) GTEST_SKIP() << "VORT_BIG_ZIP_MEMORY=1 runs it";
  TempDir work;
  WriteMixedFile(work.path() / "BIG.BIN", uint64_t{1} << 30);
  for (const rlim_t limit : {RLIM_INFINITY, kAddressSpace}) {
    SCOPED_TRACE(limit == RLIM_INFINITY ? "unlimited" : "under ulimit -v 524288");
    // Each run gets a ZIP path of its own, so the limited run also makes a new ZIP instead of
    // adding to the one that the first run left.
    const fs::path zip = work.path() / (limit == RLIM_INFINITY ? "A.ZIP" : "B.ZIP");
    const tools::ZipJob job{.dos_name = "C:\\A.ZIP",
                            .zip = zip,
                            .inputs = {{"C:\\BIG.BIN", "BIG.BIN", work.path() / "BIG.BIN"}}};
    const ChildRun run = MakeZipInChild(job, limit);
    EXPECT_EQ(run.exit_code, tools::zip_exit::kDone);
    EXPECT_LE(run.peak_kib, kMostResidentKiB);
    // The two runs need different keys, since a second value recorded under the same key replaces
    // the first.
    RecordProperty(limit == RLIM_INFINITY ? "peak_kib" : "peak_kib_limited",
                   std::to_string(run.peak_kib));
    EXPECT_EQ(tools::ZipFault(zip), std::nullopt);
    // 2^29 bytes is half the member's size, so a member stored without compression would fail
    // here.
    EXPECT_LT(fs::file_size(zip), uint64_t{1} << 29);
  }
}

TEST(ZipMemory, AMemberAddedToAnOlderZipOf2GiBTakesBoundedMemory) {
  if (!Asked()) GTEST_SKIP() << "VORT_BIG_ZIP_MEMORY=1 runs it";
  TempDir work;
  // Growing the empty file gives 2 GiB of zeros without writing them. zip's -0 then stores them as
  // they are; deflated, they would shrink to a few MiB and the older ZIP would no longer be large.
  fs::resize_file(work.Write("ZERO.BIN", ""), uint64_t{2} << 30);
  ASSERT_EQ(testing_support::RunHostProgram({.program = "/usr/bin/zip",
                                             .arguments = {"-q", "-0", "OLD.ZIP", "ZERO.BIN"},
                                             .cwd = work.path()})
                .exit_code,
            0);
  fs::remove(work.path() / "ZERO.BIN");
  // Both runs add to the same ZIP, the second to what the first left, so each needs a member name
  // of its own. At 2 GiB the older ZIP is four times the limited address space, so that run cannot
  // succeed by mapping or loading it whole.
  for (const rlim_t limit : {RLIM_INFINITY, kAddressSpace}) {
    SCOPED_TRACE(limit == RLIM_INFINITY ? "unlimited" : "under ulimit -v 524288");
    const std::string name = limit == RLIM_INFINITY ? "NEW.TXT" : "NEWER.TXT";
    work.Write(name, "a member added to an older ZIP of 2 GiB");
    const tools::ZipJob job{.dos_name = "C:\\OLD.ZIP",
                            .zip = work.path() / "OLD.ZIP",
                            .inputs = {{"C:\\" + name, name, work.path() / name}}};
    const ChildRun run = MakeZipInChild(job, limit);
    EXPECT_EQ(run.exit_code, tools::zip_exit::kDone);
    EXPECT_LE(run.peak_kib, kMostResidentKiB);
    RecordProperty(limit == RLIM_INFINITY ? "peak_kib" : "peak_kib_limited",
                   std::to_string(run.peak_kib));
    EXPECT_EQ(tools::ZipFault(work.path() / "OLD.ZIP"), std::nullopt);
  }
  // A directory that cannot be read gives an empty list, which fails the comparison below.
  const auto entries = [&] {
    std::vector<std::string> names;
    const machine::Descriptor fd(open((work.path() / "OLD.ZIP").c_str(), O_RDONLY));
    const auto directory = tools::ReadZipDirectory(tools::FileSource(fd.get()));
    if (directory)
      for (const tools::ZipEntry& entry : directory->entries) names.push_back(entry.name);
    return names;
  }();
  EXPECT_EQ(entries, (std::vector<std::string>{"ZERO.BIN", "NEW.TXT", "NEWER.TXT"}));
}

}  // namespace
