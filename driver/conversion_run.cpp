#include "driver/conversion_run.h"

#include "dos/dos.h"
#include "driver/archive_conversion.h"
#include "driver/archive_deletion.h"
#include "driver/command_words.h"
#include "driver/run_state.h"
#include "driver/spec_resolution.h"
#include "driver/work_directory.h"
#include "runtime/console.h"
#include "runtime/exit_procedure.h"
#include "runtime/run_time_error.h"

namespace driver {
namespace {

using runtime::Text;

constexpr const char* kBannerLine1 =
    "VORT    .ARC/.MD/.PAK/.ZOO to .ZIP conversion utility!   Version 1.1   89.02.12";
constexpr const char* kBannerLine2 =
    "Copyright (C) 2026 the vort developers.  Free software: copy it and pass it on.";

RunState g_run;

Text WorkSubdirPath() { return Run().WorkDir + "TMP$DRU" + runtime::CharText(0); }

// Converts every entry that the word's search delivers. The archives of the words before
// go first, so that a word that names one of them again finds it gone.
void ConvertWord(const Text& search_spec) {
  DeleteConvertedArchives();
  ResolveSearchSpec(search_spec);
  int16_t status = 0;
  const int16_t ordinary_files = 0;
  dos::FindFirst((search_spec + runtime::CharText(0)).bytes(), ordinary_files, status);
  if (status != 0) return;
  int16_t failed = 0;
  dos::RemoveDir(WorkSubdirPath().bytes(), failed);
  dos::MakeDir(WorkSubdirPath().bytes(), failed);
  Run().WorkSubdirOurs = ClaimWorkSubdir();
  while (status == 0) {
    Text name_text = runtime::Blanks(12);
    int16_t length = 0;
    dos::FoundName(name_text.bytes(), length);
    ConvertFoundEntry(name_text, length);
    dos::FindNext(status);
  }
}

}  // namespace

RunState& Run() { return g_run; }

void ConversionRun() {
  RunState& run = Run();
  run = RunState{};
  run.ConvertedCount = 0;
  run.WorkDir = runtime::EnvValue("VORT") + "\\";
  HoldWorkDir();
  // Converted archives that wait for their deletion go however the run ends.
  runtime::SetExitProcedure(DeleteConvertedArchives);
  int16_t word_number = 1;

  runtime::PrintLine("");
  runtime::PrintLine(kBannerLine1);
  runtime::PrintLine(kBannerLine2);
  runtime::PrintLine("");

  Text search_spec = CommandWord(word_number);
  if (runtime::TextEquals(search_spec, "")) search_spec = "*.*";

  while (!runtime::TextEquals(search_spec, "")) {
    ConvertWord(search_spec);
    ++word_number;
    search_spec = CommandWord(word_number);
  }

  DeleteConvertedArchives();
  int16_t failed = 0;
  dos::RemoveDir(WorkSubdirPath().bytes(), failed);

  runtime::PrintLine("");
  runtime::PrintText("Finished!   ");
  runtime::PrintNumber(run.ConvertedCount);
  runtime::PrintLine("files converted.");
  runtime::EndProgram();
}

}  // namespace driver
