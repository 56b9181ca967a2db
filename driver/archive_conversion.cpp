#include "driver/archive_conversion.h"

#include <array>
#include <string>

#include "dos/dos.h"
#include "driver/archive_deletion.h"
#include "driver/archive_marker.h"
#include "driver/dos_paths.h"
#include "driver/failure_notes.h"
#include "driver/keep_calls.h"
#include "driver/run_state.h"
#include "driver/work_directory.h"
#include "runtime/break_check.h"
#include "runtime/change_dir.h"
#include "runtime/console.h"
#include "runtime/run_command.h"

namespace driver {
namespace {

using runtime::Text;

// How each kind of archive is unpacked.
struct Unpacker {
  ArchiveFormat format;
  const char* mark;
  const char* progress;  // 18 characters
  const char* command;   // the command word, before the archive's full name
  bool into_work_subdir_as_current_directory;
  const char* program;  // whose reader checks the ZIP against the archive
};

constexpr std::array<Unpacker, 4> kUnpackers{{
    {ArchiveFormat::kPak, ".PAK", "   Un-PAKing.     ", "PAK e ", false, "PAK"},
    {ArchiveFormat::kZoo, ".ZOO", "   Un-ZOOing.     ", "ZOO x ", true, "ZOO"},
    {ArchiveFormat::kMdcd, ".MD", "   Un-MDCDing.    ", "MDCD d ", false, "MDCD"},
    {ArchiveFormat::kArc, ".ARC", "   Un-archiving.  ", "PKUNPAK ", false, "PKUNPAK"},
}};

const Unpacker& UnpackerFor(const Text& archive_name) {
  const ArchiveFormat format = FormatOfName(archive_name);
  for (const Unpacker& unpacker : kUnpackers)
    if (unpacker.format == format) return unpacker;
  return kUnpackers.back();
}

// Runs a step's command with its output redirected; true when it ended with exit code 0. A
// step that failed without a word on standard error from the machine's programs (a program
// of the user's, which may have said something of its own) is said to have failed, with its
// exit code.
[[gnu::always_inline]] inline bool StepSucceeded(const Text& archive_path, const char* step,
                                                 const Text& command, const char* redirection) {
  runtime::RunCommand(command + redirection);
  const uint8_t exit_code = runtime::LastCommandExitCode();
  if (exit_code == 0) return true;
  // A Ctrl-C ends the step and the run, which says so itself.
  if (!runtime::LastCommandWroteErrorOutput() && !runtime::BreakRequested())
    SayWhy(archive_path, Text("the ") + step + " step (" + command + ") ended with exit code " +
                             std::to_string(exit_code) +
                             (runtime::LastCommandRanHostProgram() ? "" : " and said nothing"));
  return false;
}

// "\" and the current directory of the current drive.
[[gnu::always_inline]] inline Text CurrentDirectoryText() {
  Text dir = runtime::RepeatChar(64, 0);
  int16_t length = 0;
  dos::GetCurrentDir(dir.bytes(), length);
  return Text("\\") + runtime::LeftPart(dir, length);
}

// Unpacks the archive into the work subdirectory; true when the unpacker did all its job.
bool Unpack(const Unpacker& unpacker, const Text& archive_name, const Text& archive_path) {
  RunState& run = Run();
  run.WorkSubdirEmptied = false;
  if (!unpacker.into_work_subdir_as_current_directory)
    return StepSucceeded(archive_path, "unpack",
                         unpacker.command + run.PathPrefix + archive_name + " " + WorkSubdir(),
                         " > NUL");
  // The work subdirectory becomes its drive's current directory for the step, so the line
  // names the archive in full: a relative path prefix would name another directory there.
  // Then every drive that the step moved has its current directory back, so that the path
  // prefix names the archive's directory again for the zip step.
  dos::SetDrive(run.WorkDrive.bytes());
  const Text work_drive_dir = CurrentDirectoryText();
  runtime::ChangeDir(WorkSubdir());
  const bool unpacked = StepSucceeded(
      archive_path, "unpack", unpacker.command + run.FullPathPrefix + archive_name, " >NUL");
  runtime::ChangeDir(run.WorkDrive + work_drive_dir);
  dos::SetDrive(run.CurrentDrive.bytes());
  runtime::ChangeDir(run.CurrentDrive + run.CurrentDir);
  return unpacked;
}

[[gnu::always_inline]] inline bool FileExists(const Text& path) {
  int16_t exists = 0;
  dos::FileExists(PathText(path).bytes(), exists);
  return exists != 0;
}

// Whether the archive may be unpacked into the work subdirectory, which is emptied first;
// says why not.
bool MayUseWorkSubdir(const Text& archive_path) {
  switch (WhereItLies(archive_path)) {
    case Place::kInWorkSubdir:
      SayWhy(archive_path, "lies in the work directory " + WorkSubdirWithDrive() +
                               ", where it cannot be unpacked");
      return false;
    case Place::kUnknown:
      SayWhy(archive_path, "where it lies cannot be told, so it is not unpacked");
      return false;
    case Place::kElsewhere:
      break;
  }
  if (!Run().WorkSubdirOurs) {
    SayWhy(archive_path, "the work directory " + WorkSubdirWithDrive() +
                             " holds files from before this run that cannot be set aside");
    return false;
  }
  return true;
}

// Whether the archive was kept as it stands, so that it can be told at the end whether it
// is still the file that was unpacked; says why not (a link out of the drive).
bool ArchiveKept(const Text& archive_path, int16_t not_kept, const Text& why) {
  if (not_kept == 0) return true;
  SayOf(archive_path,
        (runtime::TextEquals(why, "") ? Text("cannot be read") : why) + ", so it is not converted");
  return false;
}

// A reason about an entry of the work subdirectory; without the entry, that the work
// subdirectory cannot be read.
Text AboutWorkSubdir(const Text& before, const Text& entry, const Text& after) {
  if (runtime::TextEquals(entry, ""))
    return "the work directory " + WorkSubdirWithDrive() + " cannot be read";
  return before + entry + after;
}

bool EmptiedFor(const Text& archive_path) {
  if (EmptyWorkSubdir()) return true;
  SayWhy(archive_path,
         AboutWorkSubdir("", FirstInWorkSubdir(), " cannot be removed from the work directory"));
  return false;
}

// The zip step's command, without its redirection: for an archive that gave directories,
// one that takes the work subdirectory's tree with its paths.
Text ZipCommand(const Text& zip_path) {
  const Text options = WorkSubdirHoldsADirectory() ? "-m -r -p -eb4 -ea4 " : "-m -eb4 -ea4 ";
  return "PKZIP " + options + zip_path + " " + WorkSubdir() + "\\*.*";
}

// After a zip step that says it did its job: whether the ZIP is there and holds all that
// the work subdirectory held; says why not.
bool ZipStepDidAll(const Text& archive_path, const Text& zip_path) {
  if (!FileExists(zip_path)) {
    SayWhy(archive_path, "the zip step ended without " + zip_path);
    return false;
  }
  if (WorkSubdirIsEmpty()) return true;
  SayWhy(archive_path, AboutWorkSubdir("", FirstInWorkSubdir(),
                                       " stayed in the work directory after the zip step"));
  return false;
}

// After a zip step that did all: whether the ZIP holds every member of the archive, by our
// own readers of both, whatever programs did the steps; says why not.
bool ZipHoldsArchive(const Unpacker& unpacker, const Text& archive_path, const Text& zip_name) {
  if (runtime::RunOwnProgram("CHKZIP",
                             Text(unpacker.program) + " " + archive_path + " " + zip_name))
    return runtime::LastCommandExitCode() == 0;  // CHKZIP says why not
  SayWhy(archive_path, "its ZIP cannot be checked against it");
  return false;
}

// Whether the archive is still the file that was unpacked, unchanged; says why not.
bool ArchiveStands(const Text& archive_path, int16_t archive_keep) {
  Text why;
  const int16_t result = CallOnKeep(dos::KeptFileStands, archive_keep, why);
  if (result == 0) return true;
  SayOf(archive_path, (result == 2 ? Text("went away") : why) + " while it was converted");
  return false;
}

// After a zip step that failed: the ZIP's name, kept before it, is brought back to what it
// named, an older ZIP or nothing; says so when that cannot be done.
void PutBackZip(const Text& archive_path, const Text& zip_path, int16_t keep) {
  Text why;
  if (CallOnKeep(dos::PutBackKeptFile, keep, why) != 0)
    SayWhy(archive_path, zip_path + " cannot be put back as it was before the zip step: it " + why);
}

// Ends the run at a Ctrl-C typed before the new ZIP stands in place: the archive and an
// older ZIP are as they were, and what this run put into the work subdirectory goes.
void StopOnBreak(bool may_empty) {
  if (!runtime::BreakRequested()) return;
  if (may_empty) EmptyWorkSubdir();
  runtime::CheckBreak();
}

}  // namespace

bool MarksAnArchive(const Text& name_text) {
  for (const Unpacker& unpacker : kUnpackers)
    if (runtime::FindText(name_text, unpacker.mark) != 0) return true;
  return false;
}

Text ZipNameOf(const Text& archive_name) {
  const int16_t dot = runtime::FindText(archive_name, ".");
  const Text base =
      dot == 0 ? archive_name : runtime::LeftPart(archive_name, static_cast<int16_t>(dot - 1));
  return base + ".ZIP";
}

// The archive is deleted only when the unpacker and the zipper both did all of their job,
// the ZIP is there, holds every member of the archive by our own readers, and nothing of the
// archive stayed behind in the work subdirectory, and only while it is the file that was
// unpacked, unchanged; and not before the ZIP is on the disk (see archive_deletion.h). A
// conversion that fails keeps the archive and says why on standard error (the programs that
// it runs say it there themselves); what the ZIP's name named before the zip step, an older
// ZIP or nothing, is kept while it runs and brought back after it failed. A Ctrl-C stops
// the run before the zip step, or after a zip step that failed; once the zip step has put
// the new ZIP in place, the conversion is finished first.
void ConvertFoundEntry(const Text& name_text, const int16_t& length) {
  if (!MarksAnArchive(name_text)) return;
  runtime::CheckBreak();
  RunState& run = Run();
  const Text& shown_name = name_text;
  const Text archive_name = runtime::LeftPart(name_text, length);
  const Text archive_path = run.PathPrefix + archive_name;
  // The archive's date and time come from the one reading of its first bytes.
  FileStamp stamp;
  if (PassedOverAsNoArchive(archive_name, archive_path, &stamp)) return;
  // The archive as it is unpacked: only this file is ever deleted.
  int16_t archive_keep = 0;
  int16_t archive_not_kept = -1;
  Text not_kept_why = runtime::RepeatChar(128, 0);
  int16_t why_length = 0;
  dos::KeepFile(PathText(archive_path).bytes(), archive_keep, not_kept_why.bytes(), why_length,
                archive_not_kept);
  not_kept_why = runtime::LeftPart(not_kept_why, why_length);

  const Unpacker& unpacker = UnpackerFor(archive_name);
  runtime::PrintText(shown_name + unpacker.progress);
  // Only what this run put into the work subdirectory is ever removed from it, and an
  // archive that lies there itself is never unpacked there.
  const bool may_empty =
      ArchiveKept(archive_path, archive_not_kept, not_kept_why) && MayUseWorkSubdir(archive_path);
  const bool unpacked =
      may_empty && EmptiedFor(archive_path) && Unpack(unpacker, archive_name, archive_path);
  StopOnBreak(may_empty);

  const Text zip_name = ZipNameOf(archive_name);
  const Text zip_path = run.PathPrefix + zip_name;
  runtime::PrintText("ZIPing.  ");
  bool zipped = false;
  int16_t keep = 0;
  int16_t not_kept = -1;  // no zip step, or a ZIP's name that names no plain file
  if (unpacked) {
    dos::KeepFile(PathText(zip_path).bytes(), keep, not_kept);
    zipped = StepSucceeded(archive_path, "zip", ZipCommand(zip_path), " > NUL") &&
             ZipStepDidAll(archive_path, zip_path) && ArchiveStands(archive_path, archive_keep) &&
             ZipHoldsArchive(unpacker, archive_path, zip_name);
  }
  if (!zipped) {
    if (not_kept == 0) PutBackZip(archive_path, zip_path, keep);
    StopOnBreak(may_empty);
  }

  runtime::PrintText("Setting Date and Time.  ");
  if (zipped) {
    dos::SetFileDateTime(PathText(zip_path).bytes(), stamp.month, stamp.day, stamp.year, stamp.hour,
                         stamp.minute, stamp.second);
    runtime::PrintLine("Done.");
    AwaitDeletion({archive_name, zip_name, archive_path, zip_path, archive_keep});
  } else {
    if (may_empty) EmptyWorkSubdir();
    LogFailure(archive_name, zip_name);
    runtime::PrintLine("Error.");
    if (archive_not_kept == 0) dos::ReleaseKeptFile(archive_keep);
  }
  if (not_kept == 0) dos::ReleaseKeptFile(keep);
  runtime::CheckBreak();
}

}  // namespace driver
