#include "machine/host/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "machine/host/disk_commit.h"
#include "machine/host/host_file.h"

namespace machine {
namespace {

// A file system that keeps no locks: its files are written as if unlocked.
bool LocksUnsupported(int error_number) {
  return error_number == EOPNOTSUPP || error_number == ENOLCK || error_number == ENOSYS;
}

// Waits for the lock; false when it was not had.
bool Lock(int fd, int how = LOCK_EX) { return flock(fd, how) == 0 || LocksUnsupported(errno); }

std::optional<std::string> WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot be written: " + ErrorWords(errno);
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

constexpr const char* kScratchPrefix = ".pkzip-";

// The name through which an open file without a name of its own can be linked.
std::string DescriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

struct Placement {
  uint64_t number = 0;  // 1 for the first
  dev_t device = 0;
  ino_t inode = 0;
};

// The last placements, as many as a caller may look back on; guarded by the lock.
constexpr size_t kPlacementsKept = 16;
std::mutex g_placements_lock;
std::array<Placement, kPlacementsKept> g_placements;
uint64_t g_placement_count = 0;

void NotePlacement(int fd) {
  struct stat placed = {};
  if (fstat(fd, &placed) != 0) return;
  const std::lock_guard<std::mutex> hold(g_placements_lock);
  ++g_placement_count;
  g_placements[g_placement_count % kPlacementsKept] = {g_placement_count, placed.st_dev,
                                                       placed.st_ino};
}

// ".pkzip-NAME", or where that is longer than a name can be, ".pkzip-" and a hash of the
// name: the same for every writer of the file.
// The longest name in the directory, asked once a process for each directory.
long LongestName(const std::filesystem::path& dir) {
  if (!dir.is_absolute()) return pathconf(dir.c_str(), _PC_NAME_MAX);
  static std::mutex mutex;
  static auto* known = new std::map<std::string, long>;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = known->find(dir.native());
  if (found != known->end()) return found->second;
  const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (known->size() >= 64) known->clear();
  if (most > 0) known->emplace(dir.native(), most);
  return most;
}

std::filesystem::path ScratchPath(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const long most = LongestName(dir);
  const size_t longest = most > 0 ? static_cast<size_t>(most) : 255;
  if (std::string(kScratchPrefix).size() + name.size() <= longest)
    return path.parent_path() / (kScratchPrefix + name);
  uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3u;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return path.parent_path() / (kScratchPrefix + std::string(digits));
}

}  // namespace

FileReplacement::FileReplacement(std::filesystem::path path, Unnamed unnamed)
    : path_(std::move(path)), scratch_(ScratchPath(path_)), unnamed_(unnamed) {}

FileReplacement::~FileReplacement() {
  // The scratch name goes while the lock is still held, so that no one takes it for the
  // name of a writer that is gone.
  struct stat ours = {}, there = {};
  if (named_new_ && fstat(new_.get(), &ours) == 0 && lstat(scratch_.c_str(), &there) == 0 &&
      SameFile(ours, there))
    unlink(scratch_.c_str());
}

std::optional<std::string> FileReplacement::Open(Contents contents) {
  for (;;) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // Not following a link first: a name that names nothing is told by one call.
    Descriptor fd(open(path_.c_str(), kFlags | O_NOFOLLOW));
    if (!fd.ok() && errno == ELOOP) {
      fd = Descriptor(open(path_.c_str(), kFlags));
      if (!fd.ok() && errno == ENOENT) {
        struct stat there = {};
        if (lstat(path_.c_str(), &there) == 0 && S_ISLNK(there.st_mode))
          return "is a link that leads nowhere";
        continue;  // the link went meanwhile
      }
    }
    if (!fd.ok()) {
      if (errno != ENOENT) return "cannot be opened: " + ErrorWords(errno);
      return std::nullopt;
    }
    struct stat before = {};
    if (fstat(fd.get(), &before) != 0) return "cannot be read: " + ErrorWords(errno);
    if (S_ISDIR(before.st_mode)) return "is a directory";
    if (!S_ISREG(before.st_mode)) return "is not a file";
    if (!Lock(fd.get())) return "cannot be locked: " + ErrorWords(errno);
    // Another writer may have replaced it while this one waited: then it is the new file
    // that counts.
    struct stat now = {}, locked = {};
    if (stat(path_.c_str(), &now) == 0 && fstat(fd.get(), &locked) == 0 && SameFile(now, locked)) {
      old_ = std::move(fd);
      old_stat_ = locked;
      if (contents == Contents::kLeft) return std::nullopt;
      read_ = true;
      return ReadOpenFile(old_.get(), contents_);
    }
  }
}

std::optional<std::string> FileReplacement::FreeScratchName() {
  for (;;) {
    const Descriptor fd(open(scratch_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) {
      if (errno == ENOENT) return std::nullopt;
      return "cannot be written: " + scratch_.filename().string() +
             " is in the way: " + ErrorWords(errno);
    }
    // A second name of the file that this writer holds locked (a writer killed between
    // its link and the removal of the scratch name left it) goes at once: waiting for its
    // lock would wait for this writer itself.
    struct stat named = {};
    const bool ours_locked = exists() && fstat(fd.get(), &named) == 0 && SameFile(named, old_stat_);
    // Its writer holds the lock while it lives; once the lock is had, the writer is gone
    // or done.
    if (!ours_locked && !Lock(fd.get())) return "cannot be written: " + ErrorWords(errno);
    struct stat held = {}, there = {};
    if (fstat(fd.get(), &held) == 0 && lstat(scratch_.c_str(), &there) == 0 &&
        SameFile(held, there) && unlink(scratch_.c_str()) != 0 && errno != ENOENT)
      return "cannot be written: " + scratch_.filename().string() +
             " cannot be removed: " + ErrorWords(errno);
  }
}

std::optional<std::string> FileReplacement::Write(std::span<const uint8_t> bytes,
                                                  std::vector<uint8_t>& written) {
  if (auto problem = Begin()) return problem;
  if (auto problem = WriteAll(new_.get(), bytes)) return problem;
  if (auto problem = Finish()) return problem;
  return ReadOpenFile(new_.get(), written);
}

std::optional<std::string> FileReplacement::Begin() {
  const std::filesystem::path dir = path_.has_parent_path() ? path_.parent_path() : ".";
  Descriptor fd;
  if (unnamed_ == Unnamed::kWhereSupported) {
    fd = Descriptor(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    // Kernels and file systems without unnamed files answer with one of these.
    if (!fd.ok() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return "cannot be written: " + ErrorWords(errno);
  }
  if (!fd.ok()) {
    if (auto problem = FreeScratchName()) return problem;
    fd = Descriptor(
        open(scratch_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.ok()) return "cannot be written: " + ErrorWords(errno);
    named_new_ = true;
  }
  new_ = std::move(fd);
  if (!Lock(new_.get(), LOCK_EX | LOCK_NB)) return "cannot be locked: " + ErrorWords(errno);
  const struct stat* look = look_ ? &*look_ : exists() ? &old_stat_ : nullptr;
  if (look != nullptr) {
    if (fchmod(new_.get(), look->st_mode & 07777) != 0)
      return "cannot be written: " + ErrorWords(errno);
    // The owner too, where this writer may give it (as root); else the file is the writer's.
    [[maybe_unused]] const int owned = fchown(new_.get(), look->st_uid, look->st_gid);
  }
  return std::nullopt;
}

std::optional<std::string> FileReplacement::Finish() {
  // Only a start: the disk writes the contents while the writer goes on.
  sync_file_range(new_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (look_) {
    const timespec times[2] = {look_->st_atim, look_->st_mtim};
    if (futimens(new_.get(), times) != 0) return "cannot be written: " + ErrorWords(errno);
  }
  return std::nullopt;
}

FileReplacement::Placed FileReplacement::Place(std::string& why) {
  bool taken = false;
  const auto problem = named_new_ ? PlaceScratch(taken) : PlaceUnnamed(taken);
  if (problem) {
    why = *problem;
    return Placed::kFailed;
  }
  if (taken) return Placed::kTaken;
  NotePlacement(new_.get());
  if (commit_when_placed_) {
    if (const int error = CommitDirectoryOf(path_)) {
      why = "cannot be written: " + ErrorWords(error);
      return Placed::kFailed;
    }
  }
  return Placed::kDone;
}

uint64_t PlacementMark() {
  const std::lock_guard<std::mutex> hold(g_placements_lock);
  return g_placement_count;
}

bool PlacedSince(uint64_t mark, const struct stat& file) {
  const std::lock_guard<std::mutex> hold(g_placements_lock);
  return std::any_of(g_placements.begin(), g_placements.end(), [&](const Placement& placement) {
    return placement.number > mark && placement.device == file.st_dev &&
           placement.inode == file.st_ino;
  });
}

bool FileReplacement::OldStands() const {
  struct stat there = {}, now = {};
  if (lstat(path_.c_str(), &there) != 0 || !SameFile(there, old_stat_) ||
      fstat(old_.get(), &now) != 0 || now.st_size != old_stat_.st_size)
    return false;
  if (!ContentsChanged(old_stat_, now) && SameTime(now.st_ctim, old_stat_.st_ctim)) return true;
  // Touched since it was read (a new date, say): it stands if it holds the same bytes.
  if (!read_) return same_bytes_ && same_bytes_(old_.get());
  std::vector<uint8_t> bytes;
  return !ReadOpenFile(old_.get(), bytes) && bytes == contents_;
}

std::optional<std::string> FileReplacement::CommitNew() const {
  if (const int error = CommitData(new_.get())) return "cannot be written: " + ErrorWords(error);
  return std::nullopt;
}

std::optional<std::string> FileReplacement::PlaceUnnamed(bool& taken) {
  // A scratch file that a writer of this file left when it was killed goes first: the
  // scratch name is needed to replace a file that is there, and a new file is put in place
  // without it, whether or not the leftover can go.
  if (auto problem = FreeScratchName(); problem && exists()) return problem;
  const std::string from = DescriptorName(new_.get());
  if (!exists()) {
    if (commit_when_placed_) {
      if (auto problem = CommitNew()) return problem;
    }
    // Linking fails when the name is there: a new file never replaces one.
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return std::nullopt;
    if (errno != EEXIST) return "cannot be written: " + ErrorWords(errno);
    taken = true;
    return std::nullopt;
  }
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, scratch_.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return "cannot be written: " + ErrorWords(errno);
  named_new_ = true;
  return PlaceScratch(taken);
}

std::optional<std::string> FileReplacement::PlaceScratch(bool& taken) {
  if (exists() || commit_when_placed_) {
    if (auto problem = CommitNew()) return problem;
  }
  if (exists()) {
    if (!OldStands()) return "was changed by another program while the new one was made";
    if (rename(scratch_.c_str(), path_.c_str()) != 0)
      return "cannot be replaced: " + ErrorWords(errno);
    named_new_ = false;
    return std::nullopt;
  }
  if (renameat2(AT_FDCWD, scratch_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    named_new_ = false;
    return std::nullopt;
  }
  // A file system without exclusive renames: a link is exclusive too, and the scratch name
  // goes with the destructor.
  if (errno == EINVAL && link(scratch_.c_str(), path_.c_str()) == 0) return std::nullopt;
  if (errno != EEXIST) return "cannot be written: " + ErrorWords(errno);
  taken = true;
  return std::nullopt;
}

}  // namespace machine
