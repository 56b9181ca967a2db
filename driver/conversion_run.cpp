#include "driver/conversion_run.h"

#include "driver/command_words.h"
#include "driver/run_state.h"
#include "runtime/console.h"
#include "runtime/run_time_error.h"

namespace driver {
namespace {

using runtime::Text;

constexpr const char* kBannerLine1 =
    "VORT    .ARC/.MD/.PAK/.ZOO to .ZIP conversion utility!   Version 1.1   89.02.12";
constexpr const char* kBannerLine2 =
    "Copyright (C) 2026 the vort developers.  Free software: copy it and pass it on.";

RunState g_run;

}  // namespace

RunState& Run() { return g_run; }

void ConversionRun() {
  RunState& run = Run();
  run = RunState{};
  run.ConvertedCount = 0;
  run.WorkDir = runtime::EnvValue("VORT") + "\\";
  int16_t word_number = 1;

  runtime::PrintLine("");
  runtime::PrintLine(kBannerLine1);
  runtime::PrintLine(kBannerLine2);
  runtime::PrintLine("");

  Text search_spec = CommandWord(word_number);
  if (runtime::TextEquals(search_spec, "")) search_spec = "*.*";

  while (!runtime::TextEquals(search_spec, "")) {
    ++word_number;
    search_spec = CommandWord(word_number);
  }

  runtime::PrintLine("");
  runtime::PrintText("Finished!   ");
  runtime::PrintNumber(run.ConvertedCount);
  runtime::PrintLine("files converted.");
  runtime::EndProgram();
}

}  // namespace driver
