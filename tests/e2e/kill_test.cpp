// Runs of vort killed with SIGKILL at random moments of a conversion, each followed by a
// normal run: nothing stays among the user's files but archives and ZIPs, and beside the
// work directory but the log and work directories; every archive ends up converted, and
// its ZIP holds its members and those of the older ZIP, byte for byte. The whole process
// group is killed, the programs that vort started with it. VORT_KILL_TRIALS and
// VORT_KILL_SEED choose other trials (tests/e2e/kill_trials runs many).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive/sha256_hex.h"
#include "tests/e2e/stored_arc.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Members = std::map<std::string, std::string>;  // name -> bytes, or their SHA-256
using testing_support::ReadFile;
using testing_support::RunHostProgram;
using testing_support::TempDir;

int Setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : otherwise;
}

std::string Sha256(const std::string& bytes) {
  return archive_test::Sha256Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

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

// Each ZIP of the DL directories below the roots, as Python's zipfile reads it: "root
// number/stem" -> its members' names and the SHA-256 of their bytes.
std::map<std::string, Members> ZipContents(const std::vector<std::unique_ptr<TempDir>>& roots) {
  std::vector<std::string> arguments = {
      "-c",
      "import sys, zipfile, pathlib, hashlib\n"
      "for n, root in enumerate(sys.argv[1:]):\n"
      "  for p in sorted(pathlib.Path(root, 'DL').glob('*.ZIP')):\n"
      "    z = zipfile.ZipFile(p)\n"
      "    for i in z.infolist():\n"
      "      print('%d/%s' % (n, p.stem), i.filename, hashlib.sha256(z.read(i)).hexdigest())"};
  for (const auto& root : roots) arguments.push_back(root->path().string());
  const auto listed = RunHostProgram({.program = "/usr/bin/python3", .arguments = arguments});
  std::map<std::string, Members> zips;
  std::stringstream lines(listed.out);
  for (std::string zip, name, hash; lines >> zip >> name >> hash;) zips[zip][name] = hash;
  return zips;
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
    std::vector<std::string> env = {
        "DOS_DRIVES=C=" + root.string(), "VORT=C:\\TEMP", "TZ=UTC",
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = testing_support::VortBinary().string();
    char* argv[] = {program.data(), nullptr};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir((root / "DL").c_str()) != 0) _exit(126);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    setpgid(child, child);  // as the child does, whichever comes first
    std::this_thread::sleep_for(delay);
    kill(-child, SIGKILL);
    // The programs that vort started come to this process as vort dies (it is their
    // subreaper): the group is gone when none of it is left to reap.
    int status = 0;
    while (waitpid(-child, &status, 0) > 0 || errno == EINTR) {
    }
  }
  void NormalRun(const fs::path& root) const {
    RunHostProgram(
        {.program = testing_support::VortBinary(),
         .cwd = root / "DL",
         .environment = {
             {"DOS_DRIVES", "C=" + root.string()}, {"VORT", "C:\\TEMP"}, {"TZ", "UTC"}}});
  }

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
  const auto zips = ZipContents(roots);
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(moments[static_cast<size_t>(trial)]);
    for (const auto& [name, members] : corpus_.archives) {
      Members expected;
      for (const auto& [member, bytes] : members) expected[member] = Sha256(bytes);
      if (corpus_.with_older_zip.count(name))
        for (const auto& [member, bytes] : kOlderMembers) expected[member] = Sha256(bytes);
      const auto zip = zips.find(std::to_string(trial) + "/" + name);
      ASSERT_NE(zip, zips.end()) << name;
      EXPECT_EQ(zip->second, expected) << name;
    }
  }
}

}  // namespace
