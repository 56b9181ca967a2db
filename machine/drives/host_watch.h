// The host's reports of changes to the directories that this process watches (inotify),
// read only when there is something to read: the host signals the first report queued
// after the last reading (SIGIO, whose handler notes it and turns the signal off until the
// next reading turns it on again), so while none has come, what was seen stands without a
// look at the host. A change that another process makes before this process learns of it
// in any way (a child's end, a pipe, a lock) is noted by then.
//
// A guard watches what a canonical path leads to: the directory itself and each directory
// above it, and the names in its parent. A path leads elsewhere only once one of them is
// moved (a report about itself), or the directory itself is removed or replaced (a report of
// its name in the parent); a directory above it cannot be removed or replaced while it holds
// the path. A mode change of the directory itself, after which it may no longer be looked
// at, is a report about it; one of a directory above it is not watched for (see
// kAncestorChanges). The guard stands until such a report; its owner then looks again and
// renews it. A mount over a directory on the way is no change that the host reports.
#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace machine {

// The watch mask of every watch: changes of the names in a directory and of the directory.
inline constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;
// What a guard watches of the directory at its path's end.
inline constexpr uint32_t kGuardedChanges = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;
// What it watches of the directories above: their moves, and the parent's names too. Not
// their mode (IN_ATTRIB): for that the host marks every entry that a directory holds when
// the watch is added, which costs as much as the directory is large (/tmp, say).
inline constexpr uint32_t kAncestorChanges = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
inline constexpr uint32_t kParentChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | kAncestorChanges;

class HostWatch {
 public:
  using GuardId = uint32_t;
  using Listener = void (*)(const inotify_event& event);

  // The one watch of the process; `listener` (the directory cache) hears every report.
  static HostWatch& Get();

  // Whether the host reports changes at all; without it nothing is watched.
  bool ok() const { return fd_ >= 0; }
  void SetListener(Listener listener) { listener_ = listener; }

  // A watch of the directory for the changes of the mask (kWatchedChanges, or with
  // IN_MASK_ADD, changes added to what it is watched for already), shared with every other
  // watch of it; -1 when it cannot be had.
  int Add(const std::filesystem::path& dir, uint32_t mask = kWatchedChanges);
  // Lets go of one watch taken by Add.
  void Remove(int wd);

  // Takes the reports that have come since the last call, when the host signalled any (or
  // always, where it cannot signal).
  void TakeReports();

  // A guard of a canonical absolute path; nullopt where it cannot be had (no watch, a path
  // that is not canonical). It stands from now on.
  std::optional<GuardId> Guard(const std::filesystem::path& path);
  // Whether no report has come that the path may lead elsewhere (reports are taken first).
  bool Stands(GuardId guard);
  // Sets a guard standing again, after its owner has looked at the path; one of whose
  // directories the host no longer watches (it was removed) stays fallen.
  void Renew(GuardId guard);
  void Release(GuardId guard);

 private:
  HostWatch();
  // Lets the host signal the next report (O_ASYNC).
  bool Arm();
  void Apply(const inotify_event& event);

  int fd_ = -1;
  bool signalled_ = false;  // reports are signalled: without a signal there is none to read
  Listener listener_ = nullptr;
};

}  // namespace machine
