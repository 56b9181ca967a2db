// The values that the conversion run and the conversion of one archive share: one of each.
#pragma once

#include <cstdint>

#include "driver/run_options.h"
#include "runtime/text.h"

namespace driver {

struct RunState {
  // Run-wide.
  RunOptions Options;
  runtime::Text WorkDir;  // VORT and one backslash
  int32_t ConvertedCount = 0;
  // What makes the exit status 1: archives logged as not converted, a converted archive
  // that stays beside its ZIP, a word that matched nothing.
  int32_t NotConvertedCount = 0;
  bool ConvertedArchiveStayed = false;
  bool WordMatchedNothing = false;
  bool DirectoryPassedOver = false;  // too deep for a DOS path, with -r
  // Whether this run holds WorkDir: from the first word that finds a file on.
  bool WorkDirHeld = false;
  // Whether all that the work subdirectory holds was put there by this run, so that it may
  // be emptied.
  bool WorkSubdirOurs = false;
  // Set while the work subdirectory is known to hold nothing (this run left it so).
  bool WorkSubdirEmptied = false;
  // The canonical form of the work subdirectory, taken when a word starts to use it.
  runtime::Text WorkSubdirTrueName;
  // Per word, set by the resolution of each word.
  runtime::Text CurrentDrive;
  runtime::Text CurrentDir;
  runtime::Text WorkDrive;
  runtime::Text SpecDrive;
  runtime::Text SpecDir;
  runtime::Text PathPrefix;
  // PathPrefix with a relative directory written in full ("C:OLD\\" as "C:\\DL\\OLD\\"), so
  // that it holds from any current directory.
  runtime::Text FullPathPrefix;
};

RunState& Run();

}  // namespace driver
