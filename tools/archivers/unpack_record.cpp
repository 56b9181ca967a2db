#include "tools/archivers/unpack_record.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace tools {
namespace {

// The driver checks an archive right after it unpacked and zipped it: a record that no
// CHKZIP took (an unpack that failed) is soon of no use.
constexpr size_t kKept = 4;

struct Records {
  std::mutex mutex;
  std::deque<UnpackRecord> kept;
};

Records& AllRecords() {
  static Records records;
  return records;
}

}  // namespace

void LeaveUnpackRecord(UnpackRecord record) {
  Records& records = AllRecords();
  const std::lock_guard<std::mutex> lock(records.mutex);
  std::erase_if(records.kept,
                [&](const UnpackRecord& kept) { return kept.archive.SameFileAs(record.archive); });
  if (records.kept.size() >= kKept) records.kept.pop_front();
  records.kept.push_back(std::move(record));
}

std::optional<UnpackRecord> TakeUnpackRecord(const FileIdentity& archive, ArchiveReader reader) {
  Records& records = AllRecords();
  const std::lock_guard<std::mutex> lock(records.mutex);
  const auto found =
      std::find_if(records.kept.begin(), records.kept.end(),
                   [&](const UnpackRecord& kept) { return kept.archive.SameFileAs(archive); });
  if (found == records.kept.end()) return std::nullopt;
  UnpackRecord record = std::move(*found);
  records.kept.erase(found);
  if (!(record.archive == archive) || record.reader != reader || !record.complete)
    return std::nullopt;
  return record;
}

size_t UnpackRecordCount() {
  Records& records = AllRecords();
  const std::lock_guard<std::mutex> lock(records.mutex);
  return records.kept.size();
}

}  // namespace tools
