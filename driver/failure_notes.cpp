#include "driver/failure_notes.h"

#include <cstdint>

#include "driver/log_line.h"
#include "driver/run_state.h"
#include "runtime/append_file.h"
#include "runtime/console.h"
#include "runtime/error_output.h"

namespace driver {
namespace {

constexpr int16_t kLogFile = 1;

bool g_log_written = false;

runtime::Text LogPath() { return Run().WorkDir + "VORT_BAD.LOG"; }

}  // namespace

void SayWhy(const runtime::Text& archive_path, const runtime::Text& why) {
  runtime::PrintErrorLine(archive_path + ": " + why);
}

void SayOf(const runtime::Text& archive_path, const runtime::Text& phrase) {
  runtime::PrintErrorLine(archive_path + " " + phrase);
}

void LogFailure(const runtime::Text& archive_name, const runtime::Text& zip_name) {
  runtime::OpenAppend(LogPath(), kLogFile);
  runtime::SelectOutput(kLogFile);
  runtime::PrintLine(FailureLine(archive_name, zip_name));
  runtime::CloseFile(kLogFile);
  g_log_written = true;
}

runtime::Text LogWrittenSinceAsked() {
  const bool written = g_log_written;
  g_log_written = false;
  return written ? LogPath() : runtime::Text("");
}

}  // namespace driver
