/*
 * Claims, lists and empties the directory into which archives are unpacked, and tells whether a
 * path lies in it. Claiming renames what was there and stores the directory's canonical name in
 * the run state, for WhereItLies to compare with; while that name is empty, it answers
 * "elsewhere". WorkSubdirEmptied, also in the run state, spares a second emptying, so code that
 * puts something into the directory has to clear it.
 */
#include "driver/work_directory.h"

#include <cstdio>
#include <vector>

#include "dos/dos.h"
#include "driver/dos_paths.h"
#include "driver/run_state.h"
#include "runtime/startup.h"

namespace driver {
namespace {

using runtime::Text;

constexpr int16_t kEveryEntry = 0x16;  // hidden, system and directories besides files
constexpr int16_t kDirectory = 0x10;

constexpr int16_t kPathNotFound = 3;

// The entries of a directory; the MS-DOS error code of its search.
int16_t ListDirectory(const Text& dir, std::vector<dos::DirectoryEntry>& entries) {
  int16_t result = 0;
  dos::ListEntries(PathText(dir + "\\*.*").bytes(), kEveryEntry, entries, result);
  return result;
}

bool Entries(const Text& dir, std::vector<dos::DirectoryEntry>& entries) {
  return ListDirectory(dir, entries) == 0;
}

// Goes on after a failure, so that as much as possible is removed, and returns false if anything
// could not be. The directory itself stays. The recursion needs a listing without "." and "..".
bool EmptyDirectory(const Text& dir) {
  std::vector<dos::DirectoryEntry> entries;
  if (!Entries(dir, entries)) return false;
  bool emptied = true;
  for (const dos::DirectoryEntry& entry : entries) {
    const Text path = dir + "\\" + Text(entry.name);
    int16_t result = 0;
    if (entry.attributes & kDirectory) {
      // The call stands before `emptied`: the other way round, one earlier failure would skip the
      // whole subtree.
      emptied = EmptyDirectory(path) && emptied;
      dos::RemoveDir(PathText(path).bytes(), result);
    } else {
      dos::DeleteFile(PathText(path).bytes(), result);
    }
    emptied = emptied && result == 0;
  }
  return emptied;
}

bool SetAsideWhatWorkSubdirHolds() {
  constexpr int16_t kAccessDenied = 5;
  std::vector<dos::DirectoryEntry> entries;
  const int16_t listed = ListDirectory(WorkSubdir(), entries);
  if (listed == kPathNotFound || (listed == 0 && entries.empty())) return true;
  for (int number = 1; number <= 999; ++number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    const Text aside = WorkSubdir() + suffix;
    int16_t result = 0;
    dos::RenameFile(PathText(WorkSubdir()).bytes(), PathText(aside).bytes(), result);
    if (result == 0) {
      dos::MakeDir(PathText(WorkSubdir()).bytes(), result);
      // A MakeDir that failed shows here, since the directory then cannot be listed and the answer
      // is false.
      return WorkSubdirIsEmpty();
    }
    std::vector<dos::DirectoryEntry> taken;
    // The next number is tried just when this one is taken: with TMP$DRU.001 there, the rename is
    // denied and .002 follows. Access denied with no such directory has another cause, which a new
    // number would not cure.
    if (result != kAccessDenied || ListDirectory(aside, taken) == kPathNotFound) break;
  }
  return false;
}

}  // namespace

Text WorkSubdirWithDrive() {
  if (runtime::TextEquals(runtime::MidPart(Run().WorkDir, 2, 1), ":")) return WorkSubdir();
  Text drive = "x:";
  dos::GetDrive(drive.bytes());
  return drive + WorkSubdir();
}

Text FirstInWorkSubdir() {
  std::vector<dos::DirectoryEntry> entries;
  if (!Entries(WorkSubdir(), entries) || entries.empty()) return Text();
  return WorkSubdirWithDrive() + "\\" + Text(entries.front().name);
}

Text WorkSubdir() { return Run().WorkDir + "TMP$DRU"; }

void HoldWorkDir() {
  constexpr int16_t kSharingViolation = 32;
  int16_t result = 0;
  dos::HoldDirectory(PathText(Run().WorkDir).bytes(), result);
  if (result == kSharingViolation)
    runtime::RefuseToStart("another run is using the work directory " + WorkSubdirWithDrive() +
                           "; set VORT to give this run a work directory of its own");
}

bool EmptyWorkSubdir() {
  RunState& run = Run();
  if (run.WorkSubdirEmptied) return true;
  std::vector<dos::DirectoryEntry> entries;
  const int16_t listed = ListDirectory(WorkSubdir(), entries);
  // Nothing to empty, and the flag stays unset, for the directory may be made later.
  if (listed == kPathNotFound) return true;
  run.WorkSubdirEmptied = listed == 0 && EmptyDirectory(WorkSubdir());
  return run.WorkSubdirEmptied;
}

bool ClaimWorkSubdir() {
  const bool claimed = SetAsideWhatWorkSubdirHolds();
  // The check for emptiness may have set the flag during the claim; once cleared, the next
  // EmptyWorkSubdir lists the directory afresh.
  Run().WorkSubdirEmptied = false;
  Run().WorkSubdirTrueName = TrueName(WorkSubdir());
  return claimed;
}

namespace {

// The canonical form of the path; of an entry that is not there (one that lay in the work
// subdirectory that was set aside), its directory's and its name.
Text TrueNameOfPlace(const Text& path) {
  const Text entry = TrueName(path);
  if (!runtime::TextEquals(entry, "")) return entry;
  int16_t cut = runtime::TextLength(path);
  // For "C:\DL\OLD.ARC" the cut is 6, so "C:\DL\." is looked up and OLD.ARC put after it;
  // "C:OLD.ARC" stops at the colon and looks up "C:.", the drive's current directory.
  while (cut > 0 && !runtime::TextEquals(runtime::MidPart(path, cut, 1), "\\") &&
         !runtime::TextEquals(runtime::MidPart(path, cut, 1), ":"))
    --cut;
  const Text dir = TrueName(runtime::LeftPart(path, cut) + ".");
  if (runtime::TextEquals(dir, "")) return dir;
  const Text name =
      runtime::MidPart(path, static_cast<int16_t>(cut + 1), runtime::TextLength(path));
  return runtime::TextEquals(runtime::RightPart(dir, 1), "\\") ? dir + name : dir + "\\" + name;
}

}  // namespace

Place WhereItLies(const Text& path) {
  const Text& work = Run().WorkSubdirTrueName;
  if (runtime::TextEquals(work, "")) return Place::kElsewhere;  // no work subdirectory to empty
  const Text entry = TrueNameOfPlace(path);
  if (runtime::TextEquals(entry, "")) return Place::kUnknown;
  // The backslash at the end keeps out names that merely begin alike: "C:\TMP$DRU.001\A.TXT" is
  // not inside "C:\TMP$DRU".
  const Text inside = work + "\\";
  return runtime::TextEquals(runtime::LeftPart(entry, runtime::TextLength(inside)), inside)
             ? Place::kInWorkSubdir
             : Place::kElsewhere;
}

bool WorkSubdirIsEmpty() {
  std::vector<dos::DirectoryEntry> entries;
  // A listing that fails counts as not empty, and clears the flag.
  Run().WorkSubdirEmptied = Entries(WorkSubdir(), entries) && entries.empty();
  return Run().WorkSubdirEmptied;
}

bool WorkSubdirHoldsADirectory() {
  std::vector<dos::DirectoryEntry> entries;
  if (!Entries(WorkSubdir(), entries)) return false;
  for (const dos::DirectoryEntry& entry : entries)
    if (entry.attributes & kDirectory) return true;
  return false;
}

}  // namespace driver
