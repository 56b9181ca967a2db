// Power cuts during and just after runs of vort, on LazyFS: a FUSE file system that keeps
// written data in a cache of its own until the writer syncs it, and drops what is not
// synced on command, as a power cut drops the page cache (names, links, renames and
// deletions reach the directory below at once). After each cut the directory below is what
// the disk would hold: every archive that is gone has its members in its ZIP byte for byte,
// every older ZIP still holds its own member, and a second run over it converts every
// archive. They fail where vort deletes an archive before its ZIP and the directory are
// synced. VORT_LAZYFS names the lazyfs binary (scripts/lazyfs builds it);
// VORT_POWER_CUT_TRIALS and VORT_POWER_CUT_SEED choose other trials
// (tests/soak power-cut runs many).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/digest.h"
#include "tests/support/run_process.h"
#include "tests/support/setting.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reading.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ProcessResult;
using testing_support::ProcessRun;
using testing_support::ReadFile;
using testing_support::RunHostProgram;
using testing_support::TempDir;
using testing_support::ZipRead;
using Zips = std::map<std::string, ZipRead>;  // by file name

const char* const kFusermount = "/usr/bin/fusermount3";
constexpr int kArchives = 40;

// Whether a file system is mounted at the path, as /proc/self/mountinfo says.
bool Mounted(const fs::path& path) {
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == path.string()) return true;
  }
  return false;
}

// LazyFS over a lower directory at a mount point, its FIFO, log and configuration in a
// directory of its own; unmounted and ended when it goes.
class LazyFs {
 public:
  LazyFs(const fs::path& binary, const fs::path& dir, const fs::path& lower,
         const fs::path& mount_point)
      : mount_point_(fs::canonical(mount_point)),
        fifo_(dir / "faults.fifo"),
        log_(dir / "lazyfs.log") {
    const fs::path config = dir / "lazyfs.toml";
    std::ofstream(config) << "[faults]\nfifo_path=\"" << fifo_.string()
                          << "\"\n[cache]\napply_eviction=false\n"
                             "[cache.simple]\ncustom_size=\"64mb\"\nblocks_per_page=1\n"
                             "[filesystem]\nlog_all_operations=false\nlogfile=\""
                          << log_.string() << "\"\n";
    // Named from its own directory: lazyfs takes a path that holds "-o" for an option.
    process_ = std::make_unique<testing_support::StartedProcess>(ProcessRun{
        .program = binary,
        .arguments = {mount_point_.string(), "--config-path", config.filename().string(), "-o",
                      "modules=subdir", "-o", "subdir=" + fs::canonical(lower).string(), "-f"},
        .cwd = dir,
        .parent_death_signal = SIGTERM});
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!Mounted(mount_point_)) {
      if (process_->Ended()) {
        const ProcessResult ended = process_->Wait();
        process_.reset();
        failure_ = "lazyfs ended with status " + std::to_string(ended.exit_code) +
                   " before it mounted: " + ended.out + ended.err;
        return;
      }
      if (Clock::now() > deadline) {
        failure_ = "lazyfs did not mount in 30 s";
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~LazyFs() { Stop(); }
  LazyFs(const LazyFs&) = delete;
  LazyFs& operator=(const LazyFs&) = delete;

  // Why it did not mount; empty when it did.
  const std::string& failure() const { return failure_; }

  // Drops every byte that is not synced, and returns once the log says so: what went
  // wrong, or nothing.
  std::string ClearCache() {
    const std::string command = "lazyfs::clear-cache\n";
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (bool sent = false; !sent;) {
      // No reader yet: lazyfs opens its FIFO just after it mounts.
      const int fifo = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fifo >= 0) {
        sent = write(fifo, command.data(), command.size()) == static_cast<ssize_t>(command.size());
        close(fifo);
      }
      if (!sent && (fifo >= 0 || errno != ENXIO || Clock::now() > deadline))
        return "cannot write to LazyFS's FIFO: " + std::string(std::strerror(errno));
      if (!sent && process_->Ended()) return "lazyfs ended before it read its FIFO";
      if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (ReadFile(log_).find("cache is cleared") == std::string::npos) {
      if (process_->Ended()) return "lazyfs ended before it cleared its cache";
      if (Clock::now() > deadline) return "LazyFS's log did not say \"cache is cleared\" in 30 s";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "";
  }

  // Unmounts (lazily when it must) and ends lazyfs: what went wrong, or nothing.
  std::string Stop() {
    if (!process_) return "";
    std::string trouble;
    auto unmount = [&](bool lazy) {
      std::vector<std::string> arguments = {"-u"};
      if (lazy) arguments.push_back("-z");
      arguments.push_back(mount_point_.string());
      return RunHostProgram({.program = kFusermount, .arguments = arguments});
    };
    if (Mounted(mount_point_) && unmount(false).exit_code != 0) {
      const ProcessResult lazy = unmount(true);
      if (lazy.exit_code != 0) trouble += "fusermount3 -u -z failed: " + lazy.err;
    }
    // Once unmounted, lazyfs ends by itself.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!process_->Ended() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!process_->Ended()) {
      trouble += "lazyfs did not end once unmounted, and was killed; ";
      process_->Kill(SIGKILL);
    }
    process_->Wait();
    process_.reset();
    if (Mounted(mount_point_)) unmount(true);
    if (Mounted(mount_point_)) trouble += mount_point_.string() + " stays mounted";
    return trouble;
  }

 private:
  fs::path mount_point_;
  fs::path fifo_;
  fs::path log_;
  std::unique_ptr<testing_support::StartedProcess> process_;
  std::string failure_;
};

struct Archive {
  std::string stem;                  // "P07"
  testing_support::Members members;  // made into the archive by arc
  std::string arc;                   // its bytes
  std::string own_member;            // the older ZIP's member, a name no archive holds
  std::string own_bytes;
  std::string older_zip;  // made by Info-ZIP zip; empty when the archive has none
};
using Corpus = std::vector<Archive>;

Corpus MakeCorpus(unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> words = {"sysop", "upload", "baud", "door", "echo", "node"};
  auto text = [&](size_t size) {
    std::string out;
    while (out.size() < size) out += words[random() % words.size()] + (random() % 9 ? " " : "\r\n");
    out.resize(size);
    return out;
  };
  auto binary = [&](size_t size) {
    std::string out(size, '\0');
    for (char& byte : out) byte = static_cast<char>(random());
    return out;
  };
  Corpus corpus;
  TempDir scratch;
  for (int i = 0; i < kArchives; ++i) {
    Archive archive;
    const std::string number = std::string(i < 10 ? "0" : "") + std::to_string(i);
    archive.stem = "P" + number;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int m = 1; m <= count; ++m) {
      const size_t size = 1024 + random() % (19 * 1024 + 1);
      const bool is_text = random() % 2 == 0;
      archive.members.emplace_back(
          archive.stem + "_" + std::to_string(m) + (is_text ? ".TXT" : ".BIN"),
          is_text ? text(size) : binary(size));
    }
    const fs::path arc = scratch.path() / (archive.stem + ".ARC");
    testing_support::MakeArc(arc, archive.members);
    archive.arc = ReadFile(arc);
    if (i % 4 == 0) {
      archive.own_member = "OWN" + number + ".TXT";
      archive.own_bytes = text(200 + random() % 2000);
      scratch.Write(archive.own_member, archive.own_bytes);
      const ProcessResult zipped =
          RunHostProgram({.program = "/usr/bin/zip",
                          .arguments = {"-q", archive.stem + ".ZIP", archive.own_member},
                          .cwd = scratch.path()});
      if (zipped.exit_code != 0) throw std::runtime_error("zip failed: " + zipped.out);
      archive.older_zip = ReadFile(scratch.path() / (archive.stem + ".ZIP"));
    }
    corpus.push_back(std::move(archive));
  }
  return corpus;
}

void PutCorpus(const fs::path& root, const Corpus& corpus) {
  fs::create_directories(root / "DL");
  fs::create_directories(root / "TEMP");
  for (const Archive& archive : corpus) {
    std::ofstream(root / "DL" / (archive.stem + ".ARC"), std::ios::binary) << archive.arc;
    if (!archive.older_zip.empty())
      std::ofstream(root / "DL" / (archive.stem + ".ZIP"), std::ios::binary) << archive.older_zip;
  }
}

// What of the wanted members the ZIP does not hold byte for byte; empty when it holds them.
std::string Lacks(const Zips& zips, const std::string& zip_name,
                  const testing_support::Members& wanted) {
  const auto zip = zips.find(zip_name);
  if (zip == zips.end()) return "there is no " + zip_name;
  if (!zip->second.error.empty()) return zip_name + " is no ZIP (" + zip->second.error + ")";
  std::string missing, other;
  for (const auto& [name, bytes] : wanted) {
    const auto member = zip->second.members.find(name);
    if (member == zip->second.members.end())
      missing += " " + name;
    else if (member->second != testing_support::Sha256Hex(bytes))
      other += " " + name;
  }
  std::string lacks;
  if (!missing.empty()) lacks = zip_name + " lacks" + missing;
  if (!other.empty())
    lacks += (lacks.empty() ? "" : "; ") + zip_name + " has other bytes for" + other;
  return lacks;
}

std::string Names(const testing_support::Members& members) {
  std::string names;
  for (const auto& [name, bytes] : members) names += (names.empty() ? "" : ", ") + name;
  return names;
}

testing_support::Members OwnMember(const Archive& archive) {
  return {{archive.own_member, archive.own_bytes}};
}

// What the user lost on the shelf: an archive gone without all of its members in its ZIP,
// an older ZIP without its own member. One line for each.
std::string Losses(const fs::path& dl, const Corpus& corpus) {
  const Zips zips = testing_support::ReadZips({dl})[0];
  std::string losses;
  for (const Archive& archive : corpus) {
    const std::string arc = archive.stem + ".ARC";
    const std::string zip = archive.stem + ".ZIP";
    if (!fs::exists(dl / arc)) {
      const std::string lacks = Lacks(zips, zip, archive.members);
      if (!lacks.empty())
        losses +=
            "    " + arc + " is gone, and " + lacks + ": lost " + Names(archive.members) + "\n";
    } else if (ReadFile(dl / arc) != archive.arc) {
      losses += "    " + arc + " changed\n";
    }
    if (!archive.older_zip.empty()) {
      const std::string lacks = Lacks(zips, zip, OwnMember(archive));
      if (!lacks.empty())
        losses += "    the older " + zip + " lost its own member " + archive.own_member + ": " +
                  lacks + "\n";
    }
  }
  return losses;
}

// The archives that stand beside a ZIP of 0 bytes, as a cut can leave them.
std::set<std::string> BesideEmptyZips(const fs::path& dl, const Corpus& corpus) {
  std::set<std::string> stems;
  for (const Archive& archive : corpus) {
    const fs::path zip = dl / (archive.stem + ".ZIP");
    if (fs::exists(dl / (archive.stem + ".ARC")) && fs::exists(zip) && fs::file_size(zip) == 0)
      stems.insert(archive.stem);
  }
  return stems;
}

// The lines of a run's standard error about an archive or its ZIP.
std::string LinesAbout(const std::string& text, const std::string& stem) {
  const std::string name = stem + ".";
  std::string lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(name) != std::string::npos) lines += line + " ";
  return lines.empty() ? "(no line about it)" : lines;
}

TEST(SyncBeforeDelete, PowerCutsLoseNothing) {
  const char* lazyfs = std::getenv("VORT_LAZYFS");
  if (lazyfs == nullptr || *lazyfs == '\0')
    GTEST_SKIP() << "VORT_LAZYFS names no lazyfs binary (scripts/lazyfs builds one)";
  if (access(lazyfs, X_OK) != 0) GTEST_SKIP() << "VORT_LAZYFS=" << lazyfs << " is no program";
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: no FUSE here";
  if (access(kFusermount, X_OK) != 0) GTEST_SKIP() << "no " << kFusermount << " (Debian's fuse3)";
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const unsigned seed =
      static_cast<unsigned>(testing_support::Setting("VORT_POWER_CUT_SEED", 1989));
  const int trials = testing_support::Setting("VORT_POWER_CUT_TRIALS", 12);
  const std::string repeat = "seed " + std::to_string(seed) +
                             " (VORT_POWER_CUT_SEED=" + std::to_string(seed) +
                             " repeats these trials)";
  SCOPED_TRACE(repeat);
  const Corpus corpus = MakeCorpus(seed);
  std::mt19937 random(seed);

  // How long a whole run takes on LazyFS: the cuts during a run fall anywhere within it.
  std::chrono::microseconds whole{};
  {
    TempDir dir;
    PutCorpus(dir.path() / "root", corpus);
    fs::create_directory(dir.path() / "mnt");
    LazyFs mount(lazyfs, dir.path(), dir.path() / "root", dir.path() / "mnt");
    if (!mount.failure().empty()) GTEST_SKIP() << "LazyFS did not mount: " << mount.failure();
    const auto start = Clock::now();
    const ProcessResult run = RunHostProgram(e2e::VortRun(dir.path() / "mnt"));
    whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    // The cuts fall on runs that convert every archive.
    ASSERT_NE(run.out.find(e2e::Closing(kArchives)), std::string::npos) << run.out << run.err;
    ASSERT_EQ(mount.Stop(), "");
  }

  std::string losses, unconverted, refused;
  int cut_while_running = 0;
  for (int trial = 0; trial < trials; ++trial) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path mnt = dir.path() / "mnt";
    const fs::path snapshot = dir.path() / "snapshot";
    PutCorpus(root, corpus);
    fs::create_directory(mnt);
    // A quarter of the cuts come after the run has ended.
    const bool after_run = trial % 4 == 3;
    const std::chrono::microseconds delay{after_run ? random() % 1500001
                                                    : random() % (whole.count() + 1)};
    LazyFs mount(lazyfs, dir.path(), root, mnt);
    ASSERT_EQ(mount.failure(), "");
    ProcessRun run = e2e::VortRun(mnt);
    testing_support::StartedProcess vort(run);
    if (after_run) vort.Wait();
    std::this_thread::sleep_for(delay);
    // The power goes: nothing runs on, and what is not synced is lost.
    const ProcessResult cut = vort.KillGroup();
    const bool was_running = cut.exit_code == 128 + SIGKILL;
    cut_while_running += was_running;
    // A run that ended before a cut meant to fall within it took no longer than that: the
    // later cuts fall within that time.
    if (!after_run && !was_running) whole = std::min(whole, delay);
    ASSERT_EQ(mount.ClearCache(), "");
    ASSERT_EQ(RunHostProgram(
                  {.program = "/bin/cp", .arguments = {"-a", root.string(), snapshot.string()}})
                  .exit_code,
              0);
    ASSERT_EQ(mount.Stop(), "");
    const std::string moment = "  trial " + std::to_string(trial) + ": the power went " +
                               std::to_string(delay.count()) + " us " +
                               (after_run ? "after the run ended" : "into the run") +
                               " (a whole run took " + std::to_string(whole.count()) +
                               " us; vort " + (was_running ? "was running" : "had ended") + ")\n";

    if (const std::string lost = Losses(snapshot / "DL", corpus); !lost.empty())
      losses += moment + lost;

    // A second run, on the disk as the cut left it.
    const std::set<std::string> beside_empty = BesideEmptyZips(snapshot / "DL", corpus);
    const ProcessResult second = RunHostProgram(e2e::VortRun(snapshot));
    const Zips zips = testing_support::ReadZips({snapshot / "DL"})[0];
    std::string left, refusals;
    for (const Archive& archive : corpus) {
      const std::string arc = archive.stem + ".ARC";
      const std::string zip = archive.stem + ".ZIP";
      if (fs::exists(snapshot / "DL" / arc)) {
        if (beside_empty.count(archive.stem))
          refusals += "    " + arc + " stays beside the 0-byte " + zip +
                      " that the cut left: " + LinesAbout(second.err, archive.stem) + "\n";
        else
          left +=
              "    " + arc + " is not converted: " + LinesAbout(second.err, archive.stem) + "\n";
        continue;
      }
      testing_support::Members wanted = archive.members;
      if (!archive.older_zip.empty()) wanted.emplace_back(archive.own_member, archive.own_bytes);
      if (const std::string lacks = Lacks(zips, zip, wanted); !lacks.empty())
        left += "    " + arc + " is gone, and " + lacks + "\n";
    }
    if (!left.empty()) unconverted += moment + left;
    if (!refusals.empty()) refused += moment + refusals;
  }
  EXPECT_TRUE(losses.empty()) << "After a power cut, what the user had is lost:\n" << losses;
  EXPECT_TRUE(unconverted.empty())
      << "After a power cut and a second run, archives are not converted whole:\n"
      << unconverted;
  EXPECT_TRUE(refused.empty())
      << "A second run refuses an archive beside a 0-byte ZIP that a cut left:\n"
      << refused;
  // The cuts did fall within runs.
  EXPECT_GT(cut_while_running, 0);
}

}  // namespace
