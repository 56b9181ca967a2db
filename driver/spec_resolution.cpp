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
  if (runtime::TextEquals(run.SpecDir, "")) {
    dos::SetDrive(run.SpecDrive.bytes());
    run.SpecDir = CurrentDirectoryText();
    dos::SetDrive(run.CurrentDrive.bytes());
  }
  const Text last = runtime::RightPart(run.SpecDir, 1);
  run.PathPrefix = runtime::TextEquals(last, "\\") ? run.SpecDrive + run.SpecDir
                                                   : run.SpecDrive + run.SpecDir + "\\";
}

}  // namespace driver
