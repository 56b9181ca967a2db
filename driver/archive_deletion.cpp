#include "driver/archive_deletion.h"

#include <string>
#include <vector>

#include "dos/dos.h"
#include "driver/failure_notes.h"
#include "driver/keep_calls.h"
#include "driver/run_state.h"
#include "runtime/clock.h"

namespace driver {
namespace {

using runtime::Text;

// So many archives wait at most, and the first of them so long: one commit of their ZIPs
// costs about what one ZIP's alone does.
constexpr size_t kMostWaiting = 128;
constexpr int32_t kLongestWaitHundredths = 30;
constexpr int32_t kHundredthsADay = 24 * 60 * 60 * 100;

std::vector<ConvertedArchive> g_waiting;
int32_t g_first_waiting_since = 0;

int32_t HundredthsSinceMidnight() {
  int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
  runtime::TimeOfDay(hour, minute, second, hundredths);
  return ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
}

bool FirstWaitedLongEnough() {
  int32_t waited = HundredthsSinceMidnight() - g_first_waiting_since;
  if (waited < 0) waited += kHundredthsADay;  // past midnight
  return waited >= kLongestWaitHundredths;
}

void Release(const ConvertedArchive& converted) { dos::ReleaseKeptFile(converted.archive_keep); }

// Deletes the archive, whose ZIP is on the disk, when it is the file that was converted.
void Delete(const ConvertedArchive& converted) {
  Text reason;
  const int16_t result = CallOnKeep(dos::DeleteKeptFile, converted.archive_keep, reason);
  // Gone already: another run converted it too, into the same ZIP.
  if (result == 0 || result == 2) {
    ++Run().ConvertedCount;
    return;
  }
  // Its conversion did all it could: it counts, and stays beside a ZIP that holds it all.
  if (runtime::TextEquals(reason, "is read-only")) {
    SayOf(converted.archive_path,
          "stays: it is read-only; its ZIP " + converted.zip_path + " holds all of it");
    ++Run().ConvertedCount;
    Run().ConvertedArchiveStayed = true;
    return;
  }
  SayOf(converted.archive_path, (reason.empty() ? Text("cannot be deleted") : reason) +
                                    " after it was converted into " + converted.zip_path +
                                    ", and stays as it is");
  LogFailure(converted.archive_name, converted.zip_name);
}

}  // namespace

void AwaitDeletion(const ConvertedArchive& converted) {
  if (g_waiting.empty()) g_first_waiting_since = HundredthsSinceMidnight();
  g_waiting.push_back(converted);
  if (g_waiting.size() >= kMostWaiting || FirstWaitedLongEnough()) DeleteConvertedArchives();
}

void DeleteConvertedArchives() {
  // The log's new lines go onto the disk with the ZIPs.
  const Text log = LogWrittenSinceAsked();
  if (g_waiting.empty() && runtime::TextEquals(log, "")) return;
  std::vector<ConvertedArchive> waiting;
  waiting.swap(g_waiting);
  std::vector<std::string> files;
  for (const ConvertedArchive& converted : waiting)
    files.push_back((converted.zip_path + runtime::CharText(0)).bytes());
  if (!runtime::TextEquals(log, "")) files.push_back((log + runtime::CharText(0)).bytes());
  std::vector<int16_t> results;
  dos::CommitFiles(files, results);
  for (size_t i = 0; i < waiting.size(); ++i) {
    const ConvertedArchive& converted = waiting[i];
    if (results[i] == 0) {
      Delete(converted);
    } else {
      SayWhy(converted.archive_path,
             converted.zip_path + " cannot be brought onto the disk, so the archive stays");
      LogFailure(converted.archive_name, converted.zip_name);
    }
    Release(converted);
  }
}

}  // namespace driver
