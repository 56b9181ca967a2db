// Existence, deletion and renaming of files, their dates and times, and bringing them onto
// the disk.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/services/call_site.h"

namespace dos {
namespace {

namespace mode = machine::open_mode;

// Serves file requests by path: where a file itself must be looked at, a handle is opened for that
// one routine, while deleting, renaming and committing go straight to machine::Dos(). OpenedFile
// owns the handle, so a routine can return early without closing it by hand. The existence test
// and the reading of first bytes take their sharing mode from ReadSharing; the routines for dates
// alone open in compatibility mode.
constexpr uint8_t kFirstVersionWithSharing = 3;

// A handle opened for the length of one routine, closed on every way out.
class OpenedFile {
 public:
  static std::optional<OpenedFile> Open(const std::string& path, uint8_t mode_byte) {
    uint16_t handle = 0;
    if (machine::Dos().Open(path.c_str(), mode_byte, handle) != machine::dos_error::kNone)
      return std::nullopt;
    return OpenedFile(handle);
  }
  // Takes over a handle that is already open. ReadStart needs this because it must return the
  // error code, which Open reduces to an empty optional.
  static OpenedFile Adopt(uint16_t handle) { return OpenedFile(handle); }
  // The exchange empties the source, so its destructor closes nothing and the handle is closed
  // once. A plain move of the optional would leave the number in the source too.
  OpenedFile(OpenedFile&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
  OpenedFile& operator=(OpenedFile&&) = delete;
  ~OpenedFile() {
    if (handle_) machine::Dos().Close(*handle_);
  }
  // Must not be called on an object that was moved from, since its optional is empty.
  uint16_t handle() const { return *handle_; }

 private:
  explicit OpenedFile(uint16_t handle) : handle_(handle) {}
  std::optional<uint16_t> handle_;
};

// Reading shares the file with every other program from MS-DOS 3 on.
uint8_t ReadSharing() {
  return machine::Dos().Version().major < kFirstVersionWithSharing ? mode::kCompatibility
                                                                   : mode::kDenyNone;
}

struct DateTimeWords {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The words of a file opened for reading; none when it cannot be opened.
std::optional<DateTimeWords> ReadDateTime(const std::string& path) {
  const auto file = OpenedFile::Open(path, mode::kRead | mode::kCompatibility);
  if (!file) return std::nullopt;
  DateTimeWords words;
  machine::Dos().GetFileDateTime(file->handle(), words.date, words.time);
  return words;
}

}  // namespace

void FileExists(const std::string& path, int16_t& exists) {
  const machine::CallSite site(__builtin_return_address(0));
  // The temporary OpenedFile ends with this statement, so the test leaves no handle open behind
  // it.
  exists = OpenedFile::Open(path, mode::kRead | ReadSharing()) ? -1 : 0;
}

namespace {

// The first bytes of the file; and where `words` is given, the file's date and time words
// once it opened.
int16_t ReadStart(const std::string& path, std::string& bytes, int16_t& count,
                  std::optional<DateTimeWords>* words) {
  count = 0;
  uint16_t handle = 0;
  int16_t result =
      static_cast<int16_t>(machine::Dos().Open(path.c_str(), mode::kRead | ReadSharing(), handle));
  if (result != 0) return result;
  const OpenedFile file = OpenedFile::Adopt(handle);
  // The words are filled only after the open succeeded, so an empty optional tells the caller that
  // the file did not open. A read error further down leaves them filled.
  if (words != nullptr) {
    words->emplace();
    machine::Dos().GetFileDateTime(file.handle(), (*words)->date, (*words)->time);
  }
  std::span<uint8_t> into(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  // A read may give fewer bytes than there is room for, so it is repeated until the text is full
  // or a read gives 0. With a text of 10 bytes, reads of 6 and 4 bring count to 6 and then 10. An
  // empty text reads nothing and succeeds.
  while (!into.empty()) {
    uint16_t got = 0;
    result = static_cast<int16_t>(machine::Dos().Read(file.handle(), into, got));
    if (result != 0) {
      // Earlier rounds may already have written over the start of the text, but a failure counts
      // none of their bytes.
      count = 0;
      return result;
    }
    if (got == 0) break;
    count = static_cast<int16_t>(count + got);
    into = into.subspan(got);
  }
  return 0;
}

}  // namespace

void ReadFileStart(const std::string& path, std::string& bytes, int16_t& count, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  result = ReadStart(path, bytes, count, nullptr);
}

void ReadFileStartAndDate(const std::string& path, std::string& bytes, int16_t& count,
                          int16_t& result, int16_t& month, int16_t& day, int16_t& year,
                          int16_t& hour, int16_t& minute, int16_t& second) {
  const machine::CallSite site(__builtin_return_address(0));
  std::optional<DateTimeWords> words;
  result = ReadStart(path, bytes, count, &words);
  // Only the month and the hour are preset; when the file does not open, the other four keep the
  // caller's values. A file that opened but could not be read still gives its date and time.
  month = -1;
  hour = -1;
  if (!words) return;
  UnpackDate(words->date, month, day, year);
  UnpackTime(words->time, hour, minute, second);
}

void DeleteFile(const std::string& path, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  result = static_cast<int16_t>(machine::Dos().Delete(path.c_str()));
}

void RenameFile(const std::string& old_path, const std::string& new_path, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  result = static_cast<int16_t>(machine::Dos().Rename(old_path.c_str(), new_path.c_str()));
}

void GetFileDate(const std::string& path, int16_t& month, int16_t& day, int16_t& year) {
  const machine::CallSite site(__builtin_return_address(0));
  const auto words = ReadDateTime(path);
  if (!words) {
    month = -1;
    return;
  }
  UnpackDate(words->date, month, day, year);
}

void GetFileTime(const std::string& path, int16_t& hour, int16_t& minute, int16_t& second) {
  const machine::CallSite site(__builtin_return_address(0));
  const auto words = ReadDateTime(path);
  if (!words) {
    hour = -1;
    return;
  }
  UnpackTime(words->time, hour, minute, second);
}

void SetFileDateTime(const std::string& path, int16_t& month, const int16_t& day,
                     const int16_t& year, const int16_t& hour, const int16_t& minute,
                     const int16_t& second) {
  const machine::CallSite site(__builtin_return_address(0));
  const auto file = OpenedFile::Open(path, mode::kWrite | mode::kCompatibility);
  if (!file) {
    // The month is an input as well as the sign of failure, so a caller that tries again must set
    // it anew.
    month = -1;
    return;
  }
  DateTimeWords words;
  PackDateTime(month, day, year, hour, minute, second, words.date, words.time);
  machine::Dos().SetFileDateTime(file->handle(), words.date, words.time);
}

void CommitFiles(const std::vector<std::string>& paths, std::vector<int16_t>& results) {
  const machine::CallSite site(__builtin_return_address(0));
  // A path text counts its closing NUL in its size, so plain names are built first: "A.ZIP" with
  // its NUL is 6 bytes and becomes a name of 5.
  std::vector<std::string> names;
  names.reserve(paths.size());
  // Each path up to its NUL.
  for (const std::string& path : paths) names.emplace_back(path.c_str());
  std::vector<machine::ErrorCode> codes;
  machine::Dos().CommitFiles(names, codes);
  results.assign(codes.begin(), codes.end());
}

}  // namespace dos
