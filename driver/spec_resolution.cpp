#include "driver/spec_resolution.h"

#include "dos/dos.h"
#include "driver/run_state.h"

namespace driver {
namespace {

using runtime::Text;

// "\" and the current directory of the current drive.
Text CurrentDirectoryText() {
  Text dir = runtime::RepeatChar(64, 0);
  int16_t length = 0;
  dos::GetCurrentDir(dir.bytes(), length);
  return Text("\\") + runtime::LeftPart(dir, length);
}

// "\" and the current directory of the drive; the drive is selected for the lookup and the
// current drive again after it, even when they are the same.
Text CurrentDirectoryOf(const Text& drive) {
  dos::SetDrive(drive.bytes());
  const Text dir = CurrentDirectoryText();
  dos::SetDrive(Run().CurrentDrive.bytes());
  return dir;
}

// The directory with a trailing backslash.
Text WithBackslash(const Text& dir) {
  return runtime::TextEquals(runtime::RightPart(dir, 1), "\\") ? dir : dir + "\\";
}

bool HasDrivePrefix(const Text& text) {
  return runtime::TextEquals(runtime::MidPart(text, 2, 1), ":");
}

// Position of the last backslash of the text, 0 when there is none.
int16_t LastBackslash(const Text& text) {
  for (int16_t position = runtime::TextLength(text); position >= 1; --position)
    if (runtime::TextEquals(runtime::MidPart(text, position, 1), "\\")) return position;
  return 0;
}

}  // namespace

void ResolveSearchSpec(const Text& search_spec) {
  RunState& run = Run();
  run.CurrentDir = CurrentDirectoryText();
  run.CurrentDrive = "x:";
  dos::GetDrive(run.CurrentDrive.bytes());
  run.WorkDrive =
      HasDrivePrefix(run.WorkDir) ? runtime::LeftPart(run.WorkDir, 2) : run.CurrentDrive;

  const bool drive_prefix = HasDrivePrefix(search_spec);
  run.SpecDrive = drive_prefix ? runtime::LeftPart(search_spec, 2) : Text();
  run.SpecDir = Text();
  if (const int16_t backslash = LastBackslash(search_spec); backslash > 0) {
    Text before = runtime::LeftPart(search_spec, static_cast<int16_t>(backslash - 1));
    if (drive_prefix) before = runtime::MidPart(before, 3, runtime::TextLength(before));
    run.SpecDir = runtime::TextEquals(before, "") ? Text("\\") : before;
  }
  if (runtime::TextEquals(run.SpecDrive, "")) run.SpecDrive = run.CurrentDrive;
  if (runtime::TextEquals(run.SpecDir, "")) run.SpecDir = CurrentDirectoryOf(run.SpecDrive);
  run.PathPrefix = run.SpecDrive + WithBackslash(run.SpecDir);
  // A relative directory, written in full from the drive's current directory now, before a
  // ZOO step moves it.
  const bool relative = !runtime::TextEquals(runtime::LeftPart(run.SpecDir, 1), "\\");
  run.FullPathPrefix = relative ? run.SpecDrive + WithBackslash(CurrentDirectoryOf(run.SpecDrive)) +
                                      WithBackslash(run.SpecDir)
                                : run.PathPrefix;
}

}  // namespace driver
