// The drives of the machine over host directories: each drive's current directory, DOS path
// resolution, and the directory services. The file services and program loading resolve
// their DOS paths through Resolve and ResolveNew.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/drives/directory_search.h"
#include "machine/host/host_entry.h"
#include "machine/services/critical_error.h"
#include "machine/services/dos_types.h"

namespace machine {

// The devices that exist in every directory.
enum class Device : uint8_t { kNone, kNul, kCon };

// What resolving a DOS path gives. When `critical` is set the operation has met a condition
// for INT 24h (the caller hands it to Machine::CriticalFailure); otherwise `error` is 0 or
// the MS-DOS error code of the failure, and the other fields are valid when it is 0.
struct Resolution {
  ErrorCode error = dos_error::kNone;
  std::optional<CriticalError> critical;
  uint8_t drive = 0;  // 0 is A:
  // The host path of the entry; for a new entry, where it is to be made: the name that
  // DirectoryNames::NewHostName gives its DOS name (cut to 8.3, upper case).
  std::filesystem::path host;
  // The entry's DOS path below the drive's root, without a leading backslash ("DL\OLD.ARC");
  // empty for the root.
  std::string dos_path;
  bool exists = false;
  bool is_directory = false;
  bool outside_drive = false;  // a link that leaves the drive: never opened or followed
  // What the look at an existing entry found: a regular file, and whether it is read-only.
  bool plain_file = false;
  bool read_only = false;
  // Of a plain file, as that look found it: its size, its modification time in seconds,
  // and its date and time words when they were given to it (dos_stamp.h).
  uint64_t size = 0;
  int64_t modified_seconds = 0;
  std::optional<PackedDateTime> given_stamp;
  // Of ResolveOpening: the plain file, opened where it was looked at.
  std::shared_ptr<OpenedEntry> opened;
  // Whether the way from the root to the entry passes a link: else `host` is canonical.
  bool through_link = false;
  Device device = Device::kNone;
  std::filesystem::path root;  // the drive's host directory with its links resolved

  bool ok() const { return !critical && error == dos_error::kNone; }
};

// What a directory service gives: done, a DOS error, or a condition for INT 24h.
struct Outcome {
  ErrorCode error = dos_error::kNone;
  std::optional<CriticalError> critical;
};

class FileSystem {
 public:
  static constexpr uint8_t kDriveCount = 26;  // what select drive reports
  static constexpr size_t kMaxDirectoryLength = 63;

  // Drives as listed; none: C: over host_cwd. The current drive and directory follow from
  // where host_cwd lies; when no DOS path names it, the first drive listed is current, at
  // its root, and start_place() tells why.
  FileSystem(const std::vector<DriveMapping>& drives, const std::filesystem::path& host_cwd);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Where host_cwd lay at start: the drive whose directory holds it (the longest root), if
  // any, and whether a DOS path there names it (63 characters at most below the root).
  struct StartPlace {
    std::optional<uint8_t> drive;
    bool named = false;
  };
  const StartPlace& start_place() const { return start_place_; }

  // --- Drives -------------------------------------------------------------------------
  uint8_t current_drive() const { return current_drive_; }
  bool IsDrive(uint8_t drive) const;
  // Makes the drive current when it is mapped; false (and nothing changed) otherwise.
  bool SelectDrive(uint8_t drive);
  // Maps a drive that is not mapped yet to the host directory, at its root; false when the
  // letter is mapped already or no drive letter.
  bool MapDrive(char letter, const std::filesystem::path& host_dir);
  // kDriveNotReady when the drive's host directory has gone away.
  std::optional<CriticalError> CheckReady(uint8_t drive) const;
  // kWriteProtected when the drive is marked read-only or its host file system is. What the
  // host said of its file system stands while the drive's root stands, for at most
  // kHostStateLife (a remount tells no watch), and until ForgetHostStates.
  std::optional<CriticalError> CheckWritable(uint8_t drive) const;
  static constexpr std::chrono::milliseconds kHostStateLife{1000};
  // Asks the host again at the next check whether a drive's file system is read-only: at
  // each host program's start and end, and at a disk reset.
  void ForgetHostStates();
  const std::filesystem::path& HostRoot(uint8_t drive) const;
  // The drive's host directory with every link resolved; empty when it is no directory that
  // can be reached (the drive is not ready).
  std::filesystem::path CanonicalRoot(uint8_t drive) const;
  // The DOS path below the drive's root of a canonical host path, whatever its length;
  // nullopt when it does not lie below the root or a name on the way has gone.
  std::optional<std::string> DosNamesOfHost(uint8_t drive, const std::filesystem::path& host) const;

  // --- Current directories ------------------------------------------------------------
  // The drive's current directory below its root, '\'-separated, no leading backslash.
  const std::string& CurrentDirectory(uint8_t drive) const;
  // Its host directory; empty when it cannot be resolved any more.
  std::filesystem::path HostCurrentDirectory(uint8_t drive) const;
  // Whether the host directory is the current directory of some drive.
  bool IsCurrentDirectory(const std::filesystem::path& host_dir) const;

  // --- Resolution ---------------------------------------------------------------------
  // An existing entry (file, directory or device): 3 when a directory on the way is
  // missing, 2 when the last component is.
  Resolution Resolve(std::string_view dos_path) const;
  // As Resolve, looking at the entry by opening it with `open_flags` (OpenEntry): a plain
  // file that opens so is `opened`.
  Resolution ResolveOpening(std::string_view dos_path, int open_flags) const;
  // An entry to be made: its parent must exist (3). When the name exists already, `exists`
  // is set and `host` is that entry.
  Resolution ResolveNew(std::string_view dos_path) const;
  // An existing directory (a trailing separator allowed): 3 for anything else.
  Resolution ResolveDirectory(std::string_view dos_path) const;
  // The directory part and the last component (which may hold wildcards) of a search
  // specification; `pattern` receives the last component as it stands.
  Resolution ResolveSearch(std::string_view spec, std::string& pattern) const;

  // The canonical DOS form of an existing entry's path ("C:\DL\OLD.ARC"), with links within
  // the drives taken to where they lead; nullopt when there is no such entry.
  std::optional<std::string> Truename(std::string_view dos_path) const;

  // --- Directory services -------------------------------------------------------------
  Outcome ChangeDirectory(std::string_view dos_path);
  Outcome MakeDirectory(std::string_view dos_path);
  Outcome RemoveDirectory(std::string_view dos_path);

  // --- Directory search ---------------------------------------------------------------
  // The search belongs to the program that `owner` names (see EndSearches).
  Outcome FindFirst(std::string_view spec, uint16_t attributes, Dta area, uint32_t owner);
  Outcome FindNext(Dta area);
  // What the search of the area delivered last: its host path and the look at it.
  std::optional<SearchTable::Found> LastFound(Dta area) const { return searches_.LastFound(area); }
  // Ends the searches of a program that has ended.
  void EndSearches(uint32_t owner) { searches_.EndOwnedBy(owner); }

 private:
  struct Drive {
    bool mapped = false;
    std::filesystem::path host_dir;
    bool read_only = false;
    std::string current_dir;
    // host_dir with its links resolved, as last worked out, and the directory it was then.
    mutable std::filesystem::path canonical;
    mutable uint64_t canonical_dev = 0;
    mutable uint64_t canonical_ino = 0;
    // While it stands, the canonical path leads to that directory still: no look is needed.
    mutable std::optional<uint32_t> guard;
    // Whether the host file system under host_dir is read-only, as last asked, and when.
    mutable std::optional<bool> host_read_only;
    mutable std::chrono::steady_clock::time_point host_read_only_asked;
  };
  // What the last component of a path is to be.
  enum class Last { kExisting, kNew, kDirectory };
  // What the path ends in: a name, "." or "..", or nothing (a separator or no path).
  enum class Tail { kName, kDots, kNone };

  // The drive, its root and the absolute DOS components of a path; error 3 for a drive that
  // is not mapped or a path that climbs above the root.
  Resolution Locate(std::string_view dos_path, std::vector<std::string>& components,
                    Tail& tail) const;
  // open_flags: where the last component exists, it is opened so (ResolveOpening); -1: it
  // is looked at without opening it.
  Resolution Walk(std::string_view dos_path, Last last, int open_flags = -1) const;
  std::optional<std::string> DosPathOfHost(uint8_t drive, const std::filesystem::path& host) const;

  std::vector<Drive> drives_;  // A: to Z:
  uint8_t current_drive_ = 2;
  StartPlace start_place_;
  SearchTable searches_;
};

}  // namespace machine
