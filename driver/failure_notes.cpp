/*
 * Tells the user and the log about archives that were not converted. A logged failure raises a
 * count in the run state, from which the closing summary is made, and sets a flag that a later
 * request for the log's path reads and clears. Messages that go to standard error alone touch
 * neither.
 */
#include "driver/failure_notes.h"

#include <cstdint>
#include <string>

#include "dos/dos.h"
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
  // Goes to the output selected just above, so the log has to be opened and selected first.
  runtime::PrintLine(FailureLine(archive_name, zip_name));
  runtime::CloseFile(kLogFile);
  g_log_written = true;
  ++Run().NotConvertedCount;
}

void SayHowManyNotConverted() {
  const int32_t count = Run().NotConvertedCount;
  if (count == 0) return;
  std::string host;
  int16_t result = 0;
  // DOS gets the path with a zero byte at its end; when the call fails, the message shows the DOS
  // path instead.
  dos::HostPathOf((LogPath() + runtime::CharText(0)).bytes(), host, result);
  const runtime::Text log = result == 0 ? runtime::Text(host) : LogPath();
  runtime::PrintErrorLine("vort: " + runtime::Text(std::to_string(count)) +
                          (count == 1 ? " archive" : " archives") + " not converted; see " + log);
}

runtime::Text LogWrittenSinceAsked() {
  const bool written = g_log_written;
  g_log_written = false;
  return written ? LogPath() : runtime::Text("");
}

}  // namespace driver
