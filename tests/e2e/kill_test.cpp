// Runs of vort killed with SIGKILL at random moments of a conversion, each followed by a
// normal run: nothing stays among the user's files but archives and ZIPs, and beside the
// work directory but the log and work directories; every archive ends up converted, and
// its ZIP holds its members and those of the older ZIP, byte for byte. The whole process
// group is killed, the programs that vort started with it. VORT_KILL_TRIALS and
// VORT_KILL_SEED choose other trials (tests/soak kill runs many).
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/support/digest.h"
#include "tests/support/run_process.h"
#include "tests/support/setting.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reading.h"

namespace {

namespace fs = std::filesystem;
using Members = std::map<std::string, std::string>;  // name -> bytes, or their SHA-256
using testing_support::ReadFile;
using testing_support::RunHostProgram;
using testing_support::Setting;
using testing_support::Sha256Hex;
using testing_support::TempDir;

const Members kOlderMembers = {{"OLD.TXT", "in the older ZIP"}};

// Two archives whose text takes deflate a while; one of them has an older ZIP.
struct Corpus {
  std::map<std::string, Members> archives;  // "A" -> its members
  std::set<std::string> with_older_zip;
  std::string older_zip;  // its bytes, made by Info-ZIP zip
};

Corpus MakeCorpus() {
  std::mt19937 random(20260101);
  const std::vector<std::string> words = {"shareware", "archive", "board", "modem",
                                          "upload",    "sysop",   "baud",  "door"};
  auto text = [&](size_t size) {
    std::string out;
    while (out.size() < size) out += words[random() % words.size()] + (random() % 9 ? " " : "\r\n");
    return out;
  };
  Corpus corpus;
  for (const char* name : {"A", "B"}) {
    corpus.archives[name] = {{"READ.ME", text(2000)}, {"BIG.TXT", text(200000)}};
    if (name[0] != 'A') corpus.with_older_zip.insert(name);
  }
  TempDir scratch;
  scratch.Write("OLD.TXT", kOlderMembers.at("OLD.TXT"));
  RunHostProgram({.program = "/usr/bin/zip",
                  .arguments = {"-q", "OLD.ZIP", "OLD.TXT"},
                  .cwd = scratch.path()});
  corpus.older_zip = ReadFile(scratch.path() / "OLD.ZIP");
  return corpus;
}

class KilledRuns : public ::testing::Test {
 protected:
  void PutCorpus(const fs::path& root) const {
    fs::create_directories(root / "DL");
    fs::create_directories(root / "TEMP");
    for (const auto& [name, members] : corpus_.archives) {
      std::ofstream(root / "DL" / (name + ".ARC"), std::ios::binary)
          << e2e::StoredArc({members.begin(), members.end()});
      if (corpus_.with_older_zip.count(name))
        std::ofstream(root / "DL" / (name + ".ZIP"), std::ios::binary) << corpus_.older_zip;
    }
  }
  // Starts vort in a process group of its own, kills the group after `delay`, and waits
  // until none of it is left.
  void KilledRun(const fs::path& root, std::chrono::microseconds delay) const {
    testing_support::ProcessRun run = e2e::VortRun(root);
    testing_support::StartedProcess vort(run);
    std::this_thread::sleep_for(delay);
    vort.KillGroup();
  }
  void NormalRun(const fs::path& root) const { RunHostProgram(e2e::VortRun(root)); }

  Corpus corpus_ = MakeCorpus();
};

TEST_F(KilledRuns, LeaveNothingBehindAndLoseNothing) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // How long a whole run takes: the kills fall anywhere within it.
  std::chrono::microseconds whole{};
  {
    TempDir root;
    PutCorpus(root.path());
    const auto start = std::chrono::steady_clock::now();
    NormalRun(root.path());
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  }
  std::mt19937 random(static_cast<unsigned>(Setting("VORT_KILL_SEED", 17)));
  const int trials = Setting("VORT_KILL_TRIALS", 30);
  const std::regex user_file(R"([AB]\.(ARC|ZIP))");
  const std::regex beside_work(R"(VORT_BAD\.LOG|TMP\$DRU(\.\d\d\d)?)");
  std::vector<std::unique_ptr<TempDir>> roots;
  std::vector<std::string> moments;
  for (int trial = 0; trial < trials; ++trial) {
    const fs::path root = roots.emplace_back(std::make_unique<TempDir>())->path();
    PutCorpus(root);
    const std::chrono::microseconds delay{random() % (whole.count() + 1)};
    moments.push_back("trial " + std::to_string(trial) + ", killed after " +
                      std::to_string(delay.count()) + " us of " + std::to_string(whole.count()));
    SCOPED_TRACE(moments.back());
    KilledRun(root, delay);
    NormalRun(root);
    for (const auto& entry : fs::directory_iterator(root / "DL")) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(std::regex_match(name, user_file)) << name;
    }
    for (const auto& entry : fs::directory_iterator(root / "TEMP")) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(std::regex_match(name, beside_work)) << name;
      if (name != "VORT_BAD.LOG") {
        EXPECT_TRUE(entry.is_directory()) << name;
      }
    }
    for (const auto& [name, members] : corpus_.archives)
      EXPECT_FALSE(fs::exists(root / "DL" / (name + ".ARC"))) << name;
  }
  std::vector<fs::path> shelves;
  for (const auto& root : roots) shelves.push_back(root->path() / "DL");
  const auto zips = testing_support::ReadZips(shelves);
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(moments[static_cast<size_t>(trial)]);
    for (const auto& [name, members] : corpus_.archives) {
      Members expected;
      for (const auto& [member, bytes] : members) expected[member] = Sha256Hex(bytes);
      if (corpus_.with_older_zip.count(name))
        for (const auto& [member, bytes] : kOlderMembers) expected[member] = Sha256Hex(bytes);
      const auto& shelf = zips[static_cast<size_t>(trial)];
      const auto zip = shelf.find(name + ".ZIP");
      ASSERT_NE(zip, shelf.end()) << name;
      EXPECT_EQ(zip->second.error, "") << name;
      EXPECT_EQ(zip->second.members, expected) << name;
    }
  }
}

}  // namespace
