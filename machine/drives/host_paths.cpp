#include "machine/drives/host_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "machine/host/host_entry.h"
#include "machine/names/name_lookup.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEverything = "*.*";

// An existing entry as the host knows it: a plain file as its own entry (a link is the link),
// a directory as where it leads.
struct HostEntry {
  fs::path located;  // its directory with every link resolved, and its name
  dev_t dev = 0;
  ino_t ino = 0;
  bool directory = false;
};

std::optional<HostEntry> EntryAt(const fs::path& host) {
  struct stat info = {};
  if (stat(host.c_str(), &info) != 0) return std::nullopt;
  HostEntry entry;
  std::error_code error;
  if (S_ISDIR(info.st_mode)) {
    entry.located = fs::canonical(host, error);
    entry.directory = true;
  } else if (S_ISREG(info.st_mode)) {
    entry.located = fs::canonical(host.parent_path(), error) / host.filename();
    if (!error && lstat(entry.located.c_str(), &info) != 0) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (error) return std::nullopt;
  entry.dev = info.st_dev;
  entry.ino = info.st_ino;
  return entry;
}

// Whether a DOS path names the entry, within the 63 characters of a DOS directory.
bool Names(const FileSystem& drives, const std::string& dos_path, const HostEntry& entry) {
  const Resolution resolved =
      entry.directory ? drives.ResolveDirectory(dos_path) : drives.Resolve(dos_path);
  if (!resolved.ok() || !resolved.exists || resolved.device != Device::kNone ||
      resolved.is_directory != entry.directory)
    return false;
  const size_t last = resolved.dos_path.rfind('\\');
  const size_t directory_length = entry.directory             ? resolved.dos_path.size()
                                  : last == std::string::npos ? 0
                                                              : last;
  if (directory_length > FileSystem::kMaxDirectoryLength) return false;
  struct stat info = {};
  const int looked =
      entry.directory ? stat(resolved.host.c_str(), &info) : lstat(resolved.host.c_str(), &info);
  return looked == 0 && info.st_dev == entry.dev && info.st_ino == entry.ino;
}

// "DIR\*.*" for a directory's DOS path, "*.*" for the current one, "C:\*.*" for a root.
std::string EverythingIn(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == ':') return dir + std::string(kEverything);
  return dir + "\\" + std::string(kEverything);
}

// The relative host path in DOS names, "." left out and ".." kept; nullopt when a name on
// the way has none.
std::optional<std::string> RelativeDosPath(std::string_view word, const fs::path& host_cwd) {
  fs::path at = host_cwd;
  std::string dos;
  while (!word.empty()) {
    const size_t end = std::min(word.find('/'), word.size());
    const std::string piece(word.substr(0, end));
    word.remove_prefix(std::min(end + 1, word.size()));
    if (piece.empty() || piece == ".") continue;
    std::string name = piece;
    if (piece != "..") {
      const NameLookup lookup = LookUpHostName(at, piece);
      if (!lookup.entry) return std::nullopt;
      name = lookup.entry->dos_name;
    }
    std::error_code error;
    at = fs::canonical(at / piece, error);
    if (error && !word.empty()) return std::nullopt;
    if (!dos.empty()) dos += '\\';
    dos += name;
  }
  return dos;
}

// The entry's absolute DOS path on the drive whose root lies nearest to it, as a word gives
// it (a directory as everything in it) or as a setting does.
std::optional<std::string> AbsoluteDosPath(const FileSystem& drives, const HostEntry& entry,
                                           bool setting) {
  std::vector<std::pair<std::ptrdiff_t, uint8_t>> holders;
  for (uint8_t drive = 0; drive < FileSystem::kDriveCount; ++drive) {
    if (!drives.IsDrive(drive)) continue;
    const fs::path root = drives.CanonicalRoot(drive);
    if (root.empty() || !LiesWithin(entry.located, root)) continue;
    holders.emplace_back(-std::distance(root.begin(), root.end()), drive);
  }
  std::sort(holders.begin(), holders.end());
  for (const auto& [depth, drive] : holders) {
    const auto names = drives.DosNamesOfHost(drive, entry.located);
    if (!names) continue;
    const std::string root = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    if (!Names(drives, root + *names, entry)) continue;
    if (!entry.directory) return root + *names;
    if (!setting) return EverythingIn(root + *names);
    return names->empty() ? root.substr(0, 2) : root + *names;
  }
  return std::nullopt;
}

// Where no drive holds the entry: its directory, and its DOS name there.
std::optional<HostPlace> OutsidePlace(const HostEntry& entry, bool setting) {
  HostPlace place;
  if (entry.directory) {
    place.outside_dir = entry.located;
    if (!setting) place.below_outside = kEverything;
    return place;
  }
  place.outside_dir = entry.located.parent_path();
  const NameLookup lookup = LookUpHostName(place.outside_dir, entry.located.filename().string());
  if (!lookup.entry) return std::nullopt;
  place.below_outside = lookup.entry->dos_name;
  return place;
}

}  // namespace

std::optional<HostPlace> PlaceOfHostWord(const FileSystem& drives, std::string_view word,
                                         const fs::path& host_cwd) {
  if (word.empty()) return std::nullopt;
  const bool absolute = word.front() == '/';
  const auto entry = EntryAt(absolute ? fs::path(word) : host_cwd / fs::path(word));
  if (!entry) return std::nullopt;
  if (!absolute) {
    if (auto relative = RelativeDosPath(word, host_cwd)) {
      if (Names(drives, *relative, *entry))
        return HostPlace{entry->directory ? EverythingIn(*relative) : *relative, {}, {}};
    }
  }
  if (auto dos = AbsoluteDosPath(drives, *entry, false)) return HostPlace{*dos, {}, {}};
  return OutsidePlace(*entry, false);
}

std::optional<HostPlace> PlaceOfHostDirectory(const FileSystem& drives, std::string_view value) {
  if (value.empty() || value.front() != '/') return std::nullopt;
  const auto entry = EntryAt(fs::path(value));
  if (!entry || !entry->directory) return std::nullopt;
  if (auto dos = AbsoluteDosPath(drives, *entry, true)) return HostPlace{*dos, {}, {}};
  return OutsidePlace(*entry, true);
}

}  // namespace machine
