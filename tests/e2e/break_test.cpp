// Runs of vort that get Ctrl-C (SIGINT), or SIGTERM, SIGHUP or SIGQUIT, which stop it as
// Ctrl-C does, at random moments while they convert archives into older ZIPs: after each, every
// archive is either untouched, with its older ZIP byte for byte as before, or gone, with its
// members and the older ones in the ZIP, the ZIP dated as the archive, and "Done." printed for it.
// VORT_BREAK_TRIALS and VORT_BREAK_SEED choose other trials (tests/soak break runs many).
#include <gtest/gtest.h>
#include <signal.h>
#include <zip.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/run_process.h"
#include "tests/support/setting.h"

namespace {

namespace fs = std::filesystem;
using Members = std::map<std::string, std::string>;  // name -> bytes
using testing_support::ReadFile;
using testing_support::Setting;

// 1993-04-05 06:07:08 UTC, the archives' date; and 2001-02-03 04:05:06 UTC, the older ZIPs'.
const fs::file_time_type kArchiveTime =
    fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(733990028));
const fs::file_time_type kOlderZipTime =
    fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(981173106));

const std::vector<std::string> kNames = {"A", "B", "C"};

struct Corpus {
  std::map<std::string, Members> archives;  // "A" -> its members
  std::map<std::string, std::string> arcs;  // "A" -> the archive's bytes
  std::map<std::string, std::string> older_zips;
};

// Archives whose text takes deflate a while, each with an older ZIP of a member of its own.
Corpus MakeCorpus() {
  std::mt19937 random(19930405);
  const std::vector<std::string> words = {"sysop", "upload", "baud", "door", "echo", "node"};
  auto text = [&](size_t size) {
    std::string out;
    while (out.size() < size) out += words[random() % words.size()] + (random() % 9 ? " " : "\r\n");
    return out;
  };
  Corpus corpus;
  for (const std::string& name : kNames) {
    corpus.archives[name] = {{"READ.ME", text(1500)}, {"BIG.TXT", text(150000)}};
    corpus.arcs[name] =
        e2e::StoredArc({corpus.archives[name].begin(), corpus.archives[name].end()});
    testing_support::TempDir scratch;
    scratch.Write("OLD" + name + ".TXT", "older member of " + name);
    testing_support::RunHostProgram({.program = "/usr/bin/zip",
                                     .arguments = {"-q", "OLD.ZIP", "OLD" + name + ".TXT"},
                                     .cwd = scratch.path()});
    corpus.older_zips[name] = ReadFile(scratch.path() / "OLD.ZIP");
  }
  return corpus;
}

void PutCorpus(const e2e::Shelf& shelf, const Corpus& corpus) {
  for (const std::string& name : kNames) {
    const fs::path arc = shelf.dl() / (name + ".ARC");
    const fs::path zip = shelf.dl() / (name + ".ZIP");
    std::ofstream(arc, std::ios::binary) << corpus.arcs.at(name);
    std::ofstream(zip, std::ios::binary) << corpus.older_zips.at(name);
    fs::last_write_time(arc, kArchiveTime);
    fs::last_write_time(zip, kOlderZipTime);
  }
}

// The members of a ZIP with their bytes; empty when it is none.
Members ZipMembers(const fs::path& path) {
  Members members;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr ||
        zip_fread(file, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
      bytes = "(unreadable)";
    if (file != nullptr) zip_fclose(file);
    members[stat.name] = bytes;
  }
  zip_close(zip);
  return members;
}

// What one trial left; empty when it is as it must be.
std::string Faults(const e2e::Shelf& shelf, const Corpus& corpus,
                   const testing_support::ProcessResult& run, int signal = SIGINT) {
  std::string faults;
  auto fault = [&](const std::string& what) { faults += "  " + what + "\n"; };
  if (run.exit_code != 0 && run.exit_code != 128 + signal)
    fault("exit status " + std::to_string(run.exit_code));
  if (!run.err.empty()) fault("said: " + run.err);
  for (const std::string& name : kNames) {
    const fs::path arc = shelf.dl() / (name + ".ARC");
    const fs::path zip = shelf.dl() / (name + ".ZIP");
    const bool done = run.out.find(e2e::Progress(name + ".ARC") + "Done.\r\n") != std::string::npos;
    if (fs::exists(arc)) {
      if (done) fault(name + ".ARC: Done. printed, but the archive is there");
      if (ReadFile(arc) != corpus.arcs.at(name)) fault(name + ".ARC changed");
      if (ReadFile(zip) != corpus.older_zips.at(name)) fault(name + ".ZIP changed, archive kept");
      if (fs::last_write_time(zip) != kOlderZipTime) fault(name + ".ZIP: its date changed");
      continue;
    }
    if (!done) fault(name + ".ARC gone without Done.");
    Members expected = corpus.archives.at(name);
    expected["OLD" + name + ".TXT"] = "older member of " + name;
    if (ZipMembers(zip) != expected) fault(name + ".ZIP lacks members or holds others");
    if (fs::last_write_time(zip) != kArchiveTime) fault(name + ".ZIP is not dated as the archive");
  }
  std::set<std::string> allowed;
  for (const std::string& name : kNames) allowed.insert({name + ".ARC", name + ".ZIP"});
  for (const auto& entry : fs::directory_iterator(shelf.dl()))
    if (!allowed.count(entry.path().filename())) fault("left: " + entry.path().filename().string());
  return faults;
}

// Ctrl-C, a service manager's stop, a closed terminal, a quit key.
constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

TEST(CtrlC, NeverLeavesAHalfFinishedConversion) {
  const Corpus corpus = MakeCorpus();
  // How long a whole run takes: the Ctrl-Cs fall anywhere within it.
  std::chrono::microseconds whole{};
  {
    e2e::Shelf shelf;
    PutCorpus(shelf, corpus);
    const auto start = std::chrono::steady_clock::now();
    const auto run = shelf.Vort();
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start);
    ASSERT_EQ(Faults(shelf, corpus, run), "");
    ASSERT_FALSE(fs::exists(shelf.dl() / "A.ARC"));
  }
  const int trials = Setting("VORT_BREAK_TRIALS", 120);
  const unsigned seed = static_cast<unsigned>(Setting("VORT_BREAK_SEED", 2026));
  std::mutex report_lock;
  std::string report;
  int interrupted = 0;
  constexpr int kAtOnce = 4;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kAtOnce; ++worker) {
    workers.emplace_back([&, worker] {
      std::mt19937 random(seed + static_cast<unsigned>(worker));
      for (int trial = worker; trial < trials; trial += kAtOnce) {
        e2e::Shelf shelf;
        PutCorpus(shelf, corpus);
        const std::chrono::microseconds delay{random() % (whole.count() + 1)};
        const int signal = kSignals[static_cast<size_t>(trial) % kSignals.size()];
        testing_support::StartedProcess vort(shelf.Run());
        std::this_thread::sleep_for(delay);
        vort.Kill(signal);
        const auto run = vort.Wait();
        const std::string faults = Faults(shelf, corpus, run, signal);
        const std::lock_guard<std::mutex> hold(report_lock);
        if (run.exit_code == 128 + signal) ++interrupted;
        if (!faults.empty())
          report += "trial " + std::to_string(trial) + ", signal " + std::to_string(signal) +
                    " after " + std::to_string(delay.count()) + " us of " +
                    std::to_string(whole.count()) + ":\n" + faults + run.out + "\n";
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(report, "") << "seed " << seed;
  EXPECT_GT(interrupted, 0);  // the Ctrl-Cs did fall within runs
}

}  // namespace
