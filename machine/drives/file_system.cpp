/*
 * Turns DOS paths into host paths over a table of 26 drive slots, and runs the directory services
 * on the result. Locate reads the drive letter and the text into absolute components, Walk follows
 * them through the host directories, and the Resolve variants differ in what they ask of the last
 * component. Services check the Resolution for errors first, then act on its host path. The drives
 * share state that const methods also renew: the canonical root, its watch guard and the host's
 * read-only answer. Current directories are kept as DOS names and walked again at each use, so a
 * directory that vanished is noticed then.
 */
#include "machine/drives/file_system.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "machine/drives/host_watch.h"
#include "machine/host/host_entry.h"
#include "machine/names/directory_cache.h"
#include "machine/names/directory_listing.h"
#include "machine/names/dos_name.h"
#include "machine/names/name_lookup.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// No names give the empty string, which stands for the drive's root throughout; a result never
// begins with a backslash.
std::string JoinDosPath(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '\\';
    path += name;
  }
  return path;
}

// Empty pieces are dropped, so leading, doubled and trailing separators leave no trace:
// "\DL\\OLD\" gives DL and OLD. The loop runs one step past the end so that the last piece is
// stored without a separator behind it.
std::vector<std::string> SplitDosPath(std::string_view path) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i > begin) pieces.emplace_back(path.substr(begin, i - begin));
    begin = i + 1;
  }
  return pieces;
}

CriticalError DriveError(uint8_t code, uint8_t drive, bool writing) {
  return CriticalError{code, true, writing, drive};
}

// Goes from a host directory into the subdirectory that a DOS component names.
bool StepInto(fs::path& host, std::vector<std::string>& dos_names, const std::string& component,
              const fs::path& root, bool& through_link) {
  const auto parsed = ParseComponent(component, false);
  if (!parsed) return false;
  const NameLookup lookup = LookUpName(host, component, ShortNameOf(*parsed));
  if (!lookup.entry) return false;
  const DirectoryEntry* entry = &*lookup.entry;
  // A directory whose kept record still stands needs no InspectEntry. The shortcut is barred once
  // a link has been passed, and taking it leaves through_link unset.
  if (!through_link && KeptDirectoryStands(host / entry->host_name)) {
    host /= entry->host_name;
    dos_names.push_back(entry->dos_name);
    return true;
  }
  const auto info = InspectEntry(host, entry->host_name, root);
  // Both outputs are still untouched here, so a refused step leaves the host path and the DOS
  // names in agreement. A link out of the drive ends the walk even when it leads to a directory.
  if (!info || info->outside_drive || !(info->attributes & attribute::kDirectory)) return false;
  // Once set, the flag stays set for the rest of the walk, because a later plain directory does
  // not make the path canonical again.
  through_link = through_link || info->link;
  host /= entry->host_name;
  dos_names.push_back(entry->dos_name);
  return true;
}

}  // namespace

// Fills the slots first and looks for the starting place afterwards, since DosPathOfHost needs the
// mapped roots. When the search fails at any point, the first listed drive stays current at its
// root.
FileSystem::FileSystem(const std::vector<DriveMapping>& drives, const fs::path& host_cwd)
    : drives_(kDriveCount) {
  std::vector<DriveMapping> listed = drives;
  if (listed.empty()) listed.push_back(DriveMapping{'C', host_cwd});
  // Letters outside A to Z, lower case included, are dropped before they serve as an index. If
  // none is left, no drive is mapped, and Locate then answers each path with kPathNotFound.
  std::erase_if(listed, [](const DriveMapping& m) { return m.letter < 'A' || m.letter > 'Z'; });
  if (listed.empty()) return;
  std::error_code error;
  for (const DriveMapping& mapping : listed) {
    Drive& drive = drives_[static_cast<size_t>(mapping.letter - 'A')];
    drive.mapped = true;
    // Made absolute so that a later change of the process's working directory does not move the
    // drive. Links are left in place here; CanonicalRoot resolves them.
    drive.host_dir = fs::absolute(mapping.host_dir, error);
    if (error) drive.host_dir = mapping.host_dir;
    drive.read_only = mapping.read_only;
  }
  current_drive_ = static_cast<uint8_t>(listed.front().letter - 'A');

  // The drive whose root holds the host's current directory, the longest root winning.
  const fs::path cwd = fs::canonical(host_cwd, error);
  if (error) return;
  // A reference into start_place_, so the holding drive is recorded even when no DOS path turns
  // out to name the directory.
  std::optional<uint8_t>& holder = start_place_.drive;
  std::ptrdiff_t longest = -1;
  for (const DriveMapping& mapping : listed) {
    const fs::path root = fs::canonical(mapping.host_dir, error);
    if (error || !LiesWithin(cwd, root)) continue;
    // The length counts path elements, not characters: "/home" has 2 and "/home/u" has 3, so the
    // latter wins for "/home/u/x". With equal lengths the drive listed first stays.
    const std::ptrdiff_t length = std::distance(root.begin(), root.end());
    if (length <= longest) continue;
    longest = length;
    holder = static_cast<uint8_t>(mapping.letter - 'A');
  }
  if (!holder) return;
  if (const auto dos_path = DosPathOfHost(*holder, cwd)) {
    current_drive_ = *holder;
    drives_[*holder].current_dir = *dos_path;
    start_place_.named = true;
  }
}

// The guards live in the shared HostWatch, not in this object, so they must be handed back here.
FileSystem::~FileSystem() {
  for (const Drive& drive : drives_)
    if (drive.guard) HostWatch::Get().Release(*drive.guard);
}

// Worked out again only when the drive's directory, or the directory at the path last worked
// out, is another one than then: while the host reports no change of a directory on the
// canonical path, nothing is looked at; else two stats instead of a look at every component.
fs::path FileSystem::CanonicalRoot(uint8_t drive) const {
  const Drive& d = drives_[drive];
  HostWatch& watch = HostWatch::Get();
  if (d.guard && watch.Stands(*d.guard)) return d.canonical;
  // Device and inode together tell whether the path still leads to the same directory, not merely
  // to one of the same name.
  const auto is_kept = [&](const fs::path& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           static_cast<uint64_t>(info.st_dev) == d.canonical_dev &&
           static_cast<uint64_t>(info.st_ino) == d.canonical_ino;
  };
  // Both paths are checked when they differ: host_dir may have a link that now leads elsewhere,
  // and the directory at the canonical path may have been replaced. When they are equal, one stat
  // answers both.
  if (!d.canonical.empty() && is_kept(d.host_dir) &&
      (d.canonical == d.host_dir || is_kept(d.canonical))) {
    // The guard no longer stands, yet the directory is the same, so the guard is renewed rather
    // than given up.
    if (d.guard) watch.Renew(*d.guard);
    return d.canonical;
  }
  // The slot is emptied along with the release, so that the early returns below cannot leave a
  // released guard in the drive.
  if (d.guard) watch.Release(*std::exchange(d.guard, std::nullopt));
  std::error_code error;
  fs::path canonical = fs::canonical(d.host_dir, error);
  if (error) return {};
  // The guard comes first, so that no change after the look goes unseen. A drive whose
  // directory is reached through a link is looked at on every call.
  const auto guard = canonical == d.host_dir ? watch.Guard(canonical) : std::nullopt;
  struct stat info = {};
  // canonical also succeeds for a plain file, so the type is tested here. The new guard is not yet
  // stored in the drive and must be released on this way out.
  if (stat(canonical.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    if (guard) watch.Release(*guard);
    return {};
  }
  d.canonical = canonical;
  d.canonical_dev = static_cast<uint64_t>(info.st_dev);
  d.canonical_ino = static_cast<uint64_t>(info.st_ino);
  d.guard = guard;
  return canonical;
}

// The range test comes first, so any byte may be asked about. CheckReady, CheckWritable, HostRoot
// and CurrentDirectory index without it and need a number below kDriveCount.
bool FileSystem::IsDrive(uint8_t drive) const {
  return drive < kDriveCount && drives_[drive].mapped;
}

bool FileSystem::SelectDrive(uint8_t drive) {
  if (!IsDrive(drive)) return false;
  current_drive_ = drive;
  return true;
}

// Does not look whether the directory exists; that shows later, when CanonicalRoot comes back
// empty. The current drive stays as it was.
bool FileSystem::MapDrive(char letter, const fs::path& host_dir) {
  if (letter < 'A' || letter > 'Z') return false;
  Drive& drive = drives_[static_cast<size_t>(letter - 'A')];
  if (drive.mapped) return false;
  std::error_code error;
  drive.mapped = true;
  drive.host_dir = fs::absolute(host_dir, error);
  if (error) drive.host_dir = host_dir;
  return true;
}

std::optional<CriticalError> FileSystem::CheckReady(uint8_t drive) const {
  if (!CanonicalRoot(drive).empty()) return std::nullopt;
  return DriveError(critical_code::kDriveNotReady, drive, false);
}

// A drive marked read-only is refused without asking the host. Otherwise the host's answer is kept
// in the drive and asked for again when it may be stale.
std::optional<CriticalError> FileSystem::CheckWritable(uint8_t drive) const {
  const Drive& d = drives_[drive];
  if (!d.read_only) {
    // A root that may lead elsewhere may lie on another file system now.
    const auto now = std::chrono::steady_clock::now();
    // Asks again when there is no answer, when it is 1000 ms old or more, or when the root is not
    // under a standing guard. A root reached through a link has no guard, so it is asked about at
    // each call.
    if (!d.host_read_only || now - d.host_read_only_asked >= kHostStateLife || !d.guard ||
        !HostWatch::Get().Stands(*d.guard)) {
      struct statvfs info = {};
      // A failing statvfs counts as writable, which leaves the failure to the operation that
      // follows.
      d.host_read_only = statvfs(d.host_dir.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
      d.host_read_only_asked = now;
    }
    if (!*d.host_read_only) return std::nullopt;
  }
  return DriveError(critical_code::kWriteProtected, drive, true);
}

void FileSystem::ForgetHostStates() {
  for (Drive& drive : drives_) drive.host_read_only.reset();
}

const fs::path& FileSystem::HostRoot(uint8_t drive) const { return drives_[drive].host_dir; }

const std::string& FileSystem::CurrentDirectory(uint8_t drive) const {
  return drives_[drive].current_dir;
}

// The path is built absolute, for example "C:\DL" for drive 2 and "DL", so that Locate does not
// put the current directory in front of it a second time.
fs::path FileSystem::HostCurrentDirectory(uint8_t drive) const {
  if (!IsDrive(drive)) return {};
  const std::string path =
      std::string(1, static_cast<char>('A' + drive)) + ":\\" + drives_[drive].current_dir;
  const Resolution resolved = Walk(path, Last::kDirectory);
  return resolved.ok() ? resolved.host : fs::path();
}

bool FileSystem::IsCurrentDirectory(const fs::path& host_dir) const {
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    if (!IsDrive(drive)) continue;
    const fs::path current = HostCurrentDirectory(drive);
    std::error_code error;
    // Compares the directories themselves, not their paths, so two drives over one host directory
    // both count. A failed comparison counts as no match.
    if (!current.empty() && fs::equivalent(current, host_dir, error)) return true;
  }
  return false;
}

Resolution FileSystem::Resolve(std::string_view dos_path) const {
  return Walk(dos_path, Last::kExisting);
}

Resolution FileSystem::ResolveOpening(std::string_view dos_path, int open_flags) const {
  return Walk(dos_path, Last::kExisting, open_flags);
}

Resolution FileSystem::ResolveNew(std::string_view dos_path) const {
  return Walk(dos_path, Last::kNew);
}

Resolution FileSystem::ResolveDirectory(std::string_view dos_path) const {
  return Walk(dos_path, Last::kDirectory);
}

// Splits after the last separator: "DL\*.ARC" gives "DL\" and "*.ARC". The directory part may be
// empty, which resolves to the current directory.
Resolution FileSystem::ResolveSearch(std::string_view spec, std::string& pattern) const {
  size_t split = spec.size();
  while (split > 0 && !IsSeparator(spec[split - 1])) --split;
  // Without a separator the drive prefix would end up in the pattern; "C:*.*" is to give "C:" and
  // "*.*".
  if (split == 0 && spec.size() >= 2 && spec[1] == ':') split = 2;
  pattern = std::string(spec.substr(split));
  return Walk(spec.substr(0, split), Last::kDirectory);
}

// Works on the text alone apart from finding the drive's root, so the components may name things
// that do not exist. They are filled in only when the drive is mapped and ready.
Resolution FileSystem::Locate(std::string_view dos_path, std::vector<std::string>& components,
                              Tail& tail) const {
  Resolution resolved;
  resolved.drive = current_drive_;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    const char letter = UpperCase(dos_path.substr(0, 1))[0];
    resolved.drive = static_cast<uint8_t>(letter - 'A');
    if (letter < 'A' || letter > 'Z' || !IsDrive(resolved.drive)) {
      resolved.error = dos_error::kPathNotFound;
      return resolved;
    }
    dos_path.remove_prefix(2);
  }
  // Reached with an unmapped drive when the path has no letter and the current drive itself is not
  // mapped.
  if (!IsDrive(resolved.drive)) {
    resolved.error = dos_error::kPathNotFound;
    return resolved;
  }
  resolved.root = CanonicalRoot(resolved.drive);
  if (resolved.root.empty()) {
    resolved.critical = DriveError(critical_code::kDriveNotReady, resolved.drive, false);
    return resolved;
  }

  components.clear();
  // A path without a leading separator starts from that drive's own current directory: with "DL"
  // current on C:, "C:OLD.ARC" becomes DL, OLD.ARC.
  if (dos_path.empty() || !IsSeparator(dos_path.front()))
    components = SplitDosPath(drives_[resolved.drive].current_dir);
  // The ending is read from the text because the components no longer show it: "DL\." and "DL"
  // both leave just DL, but only the second ends in a name.
  size_t last = dos_path.size();
  while (last > 0 && !IsSeparator(dos_path[last - 1])) --last;
  const std::string_view final_piece = dos_path.substr(last);
  tail = final_piece.empty()                           ? Tail::kNone
         : (final_piece == "." || final_piece == "..") ? Tail::kDots
                                                       : Tail::kName;
  // "." and ".." are taken as the text stands, as MS-DOS does.
  for (std::string& piece : SplitDosPath(dos_path)) {
    if (piece == ".") continue;
    if (piece != "..") {
      components.push_back(std::move(piece));
    } else if (components.empty()) {
      // Climbing above the root is an error, not a stop at the root: from "DL", "..\.." removes DL
      // and then finds nothing left to remove.
      resolved.error = dos_error::kPathNotFound;
      return resolved;
    } else {
      components.pop_back();
    }
  }
  return resolved;
}

// Steps through the directories first, then looks at the last component in the way that `last` and
// `open_flags` ask. The DOS path is put together from the names the lookups return, not from the
// text as typed.
Resolution FileSystem::Walk(std::string_view dos_path, Last last, int open_flags) const {
  std::vector<std::string> components;
  Tail tail = Tail::kNone;
  Resolution resolved = Locate(dos_path, components, tail);
  if (!resolved.ok()) return resolved;
  if (last != Last::kDirectory && tail == Tail::kNone) {
    resolved.error = dos_error::kPathNotFound;
    return resolved;
  }
  const fs::path& root = resolved.root;

  // With a name at the end, the last component is the entry and the ones before it are
  // directories: "DL\OLD.ARC" gives 1 directory. Tail::kName means Locate pushed that name last,
  // so the subtraction cannot wrap and components.back() exists.
  const bool names_entry = tail == Tail::kName && last != Last::kDirectory;
  const size_t directories = components.size() - (names_entry ? 1 : 0);
  fs::path host = root;
  std::vector<std::string> dos_names;
  for (size_t i = 0; i < directories; ++i) {
    if (!StepInto(host, dos_names, components[i], root, resolved.through_link)) {
      resolved.error = dos_error::kPathNotFound;
      return resolved;
    }
  }
  resolved.host = host;
  if (!names_entry) {
    resolved.exists = true;
    resolved.is_directory = true;
    resolved.dos_path = JoinDosPath(dos_names);
    return resolved;
  }

  const std::string& component = components.back();
  const auto parsed = ParseComponent(component, false);
  if (!parsed) {
    resolved.error = last == Last::kExisting ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    return resolved;
  }
  const std::string dos_name = ShortNameOf(*parsed);
  // Tested before the directory is searched, so a host file with such a name does not hide the
  // device. The directories before it must still exist.
  if (IsDeviceName(dos_name)) {
    resolved.exists = true;
    resolved.device = dos_name.starts_with("NUL") ? Device::kNul : Device::kCon;
    resolved.host.clear();
    // The extension is cut, so "NUL.TXT" is reported as NUL; without a dot the whole name stays.
    dos_names.push_back(dos_name.substr(0, dos_name.find('.')));
    resolved.dos_path = JoinDosPath(dos_names);
    return resolved;
  }
  NewEntryLookup lookup;
  if (last == Last::kNew) {
    lookup = LookUpNewEntry(host, component, dos_name);
  } else {
    NameLookup existing = LookUpName(host, component, dos_name);
    lookup = {existing.readable, std::move(existing.entry), {}};
  }
  if (!lookup.readable) {
    resolved.error = dos_error::kPathNotFound;
    return resolved;
  }
  // Points into `lookup`, which must therefore live on and keep its entry; the move further down
  // takes only host_name.
  const DirectoryEntry* entry = lookup.entry ? &*lookup.entry : nullptr;
  std::optional<EntryInfo> info;
  // A directory that still stands is neither inspected nor opened. Special entries are inspected
  // even when open flags are given, so they are not opened here.
  if (entry && !resolved.through_link && KeptDirectoryStands(host / entry->host_name))
    info = EntryInfo{attribute::kDirectory};  // the directory kept, as it was
  else if (entry && open_flags >= 0 && entry->kind != ListedKind::kSpecial)
    info = OpenEntry(host, entry->host_name, root, open_flags, resolved.opened);
  else if (entry)
    info = InspectEntry(host, entry->host_name, root);
  // Empty when there is no such entry, and also when a listed one could not be looked at. For
  // Last::kNew this is the ordinary success, with `exists` left false.
  if (!info) {
    resolved.host = host / dos_name;
    if (last == Last::kExisting) resolved.error = dos_error::kFileNotFound;
    if (last == Last::kNew) {
      std::optional<std::string> host_name = std::move(lookup.host_name);
      if (entry) host_name = LookUpNewName(host, dos_name).host_name;  // it went away meanwhile
      // Nullopt: every host name that would show under it has another DOS name.
      if (host_name)
        resolved.host = host / *host_name;
      else
        resolved.error = dos_error::kAccessDenied;
    }
    dos_names.push_back(dos_name);
  } else {
    resolved.host = host / entry->host_name;
    resolved.exists = true;
    resolved.is_directory = (info->attributes & attribute::kDirectory) != 0;
    // Unlike a directory on the way, a last component that leaves the drive is no error here: it
    // is reported as existing, and the caller must heed this flag. plain_file is then false, and
    // size and times stay unset.
    resolved.outside_drive = info->outside_drive;
    resolved.plain_file = info->plain_file && !info->outside_drive;
    resolved.read_only = (info->attributes & attribute::kReadOnly) != 0;
    resolved.through_link = resolved.through_link || info->link;
    if (resolved.plain_file) {
      resolved.size = info->host_size;
      resolved.modified_seconds = info->modified_seconds;
      resolved.given_stamp = GivenStampOf(*info);
    }
    dos_names.push_back(entry->dos_name);
  }
  resolved.dos_path = JoinDosPath(dos_names);
  return resolved;
}

std::optional<std::string> FileSystem::DosPathOfHost(uint8_t drive, const fs::path& host) const {
  std::optional<std::string> dos_path = DosNamesOfHost(drive, host);
  // A path of 63 characters passes and one of 64 does not, the same limit that ChangeDirectory
  // keeps.
  if (dos_path && dos_path->size() > kMaxDirectoryLength) return std::nullopt;
  return dos_path;
}

std::optional<std::string> FileSystem::Truename(std::string_view dos_path) const {
  const Resolution resolved = Resolve(dos_path);
  if (!resolved.ok() || resolved.device != Device::kNone) return std::nullopt;
  // The root is canonical, and so is a way below it that passes no link.
  std::error_code error;
  // DosNamesOfHost expects a canonical path, so one that passed a link is resolved first. Without
  // a link no call is made and `error` stays clear.
  const fs::path host = resolved.through_link ? fs::canonical(resolved.host, error) : resolved.host;
  if (error) return std::nullopt;
  // A link may lead into another drive's directory, so the drives are tried from A: upward. The
  // first that can name the entry gives the letter, which need not be the one in dos_path.
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    if (!IsDrive(drive)) continue;
    if (const auto below_root = DosNamesOfHost(drive, host))
      return std::string(1, static_cast<char>('A' + drive)) + ":\\" + *below_root;
  }
  return std::nullopt;
}

// Looks up each host name in its parent to learn its DOS name, so one name that is missing there
// voids the whole path. The root itself gives the empty string.
std::optional<std::string> FileSystem::DosNamesOfHost(uint8_t drive, const fs::path& host) const {
  const fs::path root = CanonicalRoot(drive);
  if (root.empty() || !LiesWithin(host, root)) return std::nullopt;
  fs::path at = root;
  std::vector<std::string> dos_names;
  // Skips as many elements as the root has: "/srv/c" has 3, so "/srv/c/dl/old.arc" starts at "dl".
  // This relies on the LiesWithin test above.
  for (auto it = std::next(host.begin(), std::distance(root.begin(), root.end())); it != host.end();
       ++it) {
    if (it->empty()) continue;  // a trailing separator
    const NameLookup lookup = LookUpHostName(at, it->string());
    if (!lookup.entry) return std::nullopt;
    dos_names.push_back(lookup.entry->dos_name);
    at /= *it;
  }
  return JoinDosPath(dos_names);
}

// Changes the directory of the drive the path names and leaves the current drive alone. On failure
// the old directory stays.
Outcome FileSystem::ChangeDirectory(std::string_view dos_path) {
  const Resolution resolved = ResolveDirectory(dos_path);
  if (!resolved.ok()) return {resolved.error, resolved.critical};
  if (resolved.dos_path.size() > kMaxDirectoryLength) return {dos_error::kPathNotFound, {}};
  drives_[resolved.drive].current_dir = resolved.dos_path;
  return {};
}

Outcome FileSystem::MakeDirectory(std::string_view dos_path) {
  const Resolution resolved = ResolveNew(dos_path);
  if (!resolved.ok()) return {resolved.error, resolved.critical};
  if (resolved.exists) return {dos_error::kAccessDenied, {}};
  if (auto critical = CheckWritable(resolved.drive)) return {dos_error::kNone, critical};
  if (mkdir(resolved.host.c_str(), 0777) == 0) return {};
  // CheckWritable may have answered from a kept state or failed to learn it, so a read-only file
  // system can still show here; it gives the same critical error.
  if (errno == EROFS)
    return {dos_error::kNone, DriveError(critical_code::kWriteProtected, resolved.drive, true)};
  return {errno == ENOENT ? dos_error::kPathNotFound : dos_error::kAccessDenied, {}};
}

Outcome FileSystem::RemoveDirectory(std::string_view dos_path) {
  const Resolution resolved = ResolveDirectory(dos_path);
  if (!resolved.ok()) return {resolved.error, resolved.critical};
  // MS-DOS keeps the root and every drive's current directory.
  if (resolved.dos_path.empty() || IsCurrentDirectory(resolved.host))
    return {dos_error::kCurrentDirectory, {}};
  if (auto critical = CheckWritable(resolved.drive)) return {dos_error::kNone, critical};
  // Looked at before rmdir, since afterwards there is nothing left to take the identity from. What
  // is kept of the directory is forgotten only once the removal has succeeded.
  const auto removed = LookAtDirectory(resolved.host);
  // The host path of a link is the link itself, which rmdir refuses; that ends as kAccessDenied,
  // and the directory it leads to stays.
  if (rmdir(resolved.host.c_str()) == 0) {
    if (removed) ForgetDirectory(removed->identity);
    return {};
  }
  if (errno == EROFS)
    return {dos_error::kNone, DriveError(critical_code::kWriteProtected, resolved.drive, true)};
  return {errno == ENOENT ? dos_error::kPathNotFound : dos_error::kAccessDenied, {}};
}

Outcome FileSystem::FindFirst(std::string_view spec, uint16_t attributes, Dta area,
                              uint32_t owner) {
  std::string pattern_text;
  const Resolution dir = ResolveSearch(spec, pattern_text);
  if (!dir.ok()) return {dir.error, dir.critical};
  // A specification that ends in a separator, such as "DL\", names a directory but nothing to
  // search for.
  if (pattern_text.empty()) return {dos_error::kPathNotFound, {}};
  const auto pattern = ParseComponent(pattern_text, true);
  if (!pattern) return {dos_error::kFileNotFound, {}};
  const SearchPlace place{dir.drive, dir.host, dir.root, dir.dos_path.empty()};
  // Only the low byte of the attributes goes into the search: 0x0116 becomes 0x16.
  return {searches_.Start(place, *pattern, static_cast<uint8_t>(attributes), area, owner), {}};
}

Outcome FileSystem::FindNext(Dta area) {
  // One reference for the question, so that asking it allocates nothing.
  struct Readiness {
    const FileSystem& drives;
    uint8_t drive;
    std::optional<CriticalError> critical;
  } readiness{*this, SearchTable::DriveOf(area), {}};
  const auto found = searches_.Next(area, [&readiness] {
    // The drive number comes out of the search area, so it is tested before CheckReady uses it as
    // an index. For a number that is no drive, no error is set and the search table decides.
    if (readiness.drives.IsDrive(readiness.drive))
      readiness.critical = readiness.drives.CheckReady(readiness.drive);
    return !readiness.critical;
  });
  // No result is answered with the critical error that the question above stored.
  if (!found) return {dos_error::kNone, readiness.critical};
  return {*found, {}};
}

}  // namespace machine
