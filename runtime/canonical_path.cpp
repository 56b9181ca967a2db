/*
 * Turns a typed name into a full path with drive and directory, its letters raised to upper case,
 * or raises a run-time error. CanonicalPath settles the starting text, which ends in a separator;
 * PathBuilder then adds the rest a character at a time and resolves "." and ".." as each component
 * ends.
 */
#include "runtime/canonical_path.h"

#include <array>
#include <span>

#include "machine/machine.h"
#include "runtime/run_time_error.h"

namespace runtime {
namespace {

constexpr std::string_view kRefused = "\"+,:;<=>[]|*?";
constexpr size_t kNameLength = 8;
constexpr size_t kRootEnd = 3;  // "C:\"

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Raised(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Builds the path a character at a time, tidying each component as it ends.
class PathBuilder {
 public:
  explicit PathBuilder(std::string start) : path_(std::move(start)) { StartComponent(); }

  void Add(char c) {
    // Without the cast, bytes from 80h up could be negative and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || kRefused.find(c) != std::string_view::npos)
      RaiseError(error::kBadFileName);
    if (IsSeparator(c)) {
      if (EndComponent()) Append(c);
      StartComponent();
      return;
    }
    const std::string_view component = Component();
    if (component == "..") RaiseError(error::kBadFileName);  // ".." and more
    if (c == '.') {
      if (component == ".") {
        Append(c);
        return;
      }
      // One dot to a component: "A.B.C" is refused at its second.
      if (dotted_) RaiseError(error::kBadFileName);
      dotted_ = true;
    } else if (!dotted_ && component.size() == kNameLength) {
      // A ninth character without a dot starts the extension: "LONGFILENAME" becomes
      // "LONGFILE.NAME".
      Append('.');
      dotted_ = true;
    }
    Append(c);
  }

  std::string Finish() {
    // After a final "." or "..", "C:\A\" becomes "C:\A", while the root "C:\" keeps its separator.
    if (!EndComponent() && path_.size() > kRootEnd) path_.pop_back();  // its separator
    return path_;
  }

 private:
  std::string_view Component() const { return std::string_view(path_).substr(start_); }

  void StartComponent() {
    start_ = path_.size();
    dotted_ = false;
  }

  // Takes "." and ".." out; false when the component went away with its separator.
  bool EndComponent() {
    const std::string_view component = Component();
    if (component == ".") {
      path_.resize(start_);
      return false;
    }
    if (component == "..") {
      path_.resize(start_);
      // The component before, back to the separator in front of it.
      if (path_.size() <= kRootEnd) RaiseError(error::kBadFileName);
      // For ".." after "C:\A\B\", before goes from 6 to 5 and the path becomes "C:\A\".
      size_t before = path_.size() - 1;
      while (before > kRootEnd && !IsSeparator(path_[before - 1])) --before;
      path_.resize(before);
      return false;
    }
    return true;
  }

  void Append(char c) {
    // The limit counts the text as it is built, so a ".." taken out later must fit as well.
    if (path_.size() >= kMaxCanonicalPath) RaiseError(error::kBadFileName);
    path_ += c;
  }

  std::string path_;
  size_t start_ = 0;
  bool dotted_ = false;
};

// The current directory of a drive (0 is A:), without leading backslash.
std::string CurrentDirectoryOf(char letter) {
  std::array<uint8_t, 64> text{};
  // This call counts drives from 1 for A:, unlike CurrentDrive, which counts from 0.
  const auto drive = static_cast<uint8_t>(letter - 'A' + 1);
  if (letter < 'A' || letter > 'Z' ||
      machine::Dos().GetCurrentDirectory(drive, std::span<uint8_t, 64>(text)) !=
          machine::dos_error::kNone)
    RaiseError(error::kDeviceUnavailable);
  return std::string(reinterpret_cast<const char*>(text.data()));
}

}  // namespace

// With "WORK" current on C:, "c:foo.txt" gives "C:\WORK\FOO.TXT".
std::string CanonicalPath(std::string_view name) {
  std::string drive;
  std::string_view path = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = {Raised(name[0]), ':'};
    path.remove_prefix(2);
  } else {
    drive = {static_cast<char>('A' + machine::Dos().CurrentDrive()), ':'};
  }
  std::string start = drive;
  if (path.empty() || !IsSeparator(path.front())) {
    start += '\\';
    start += CurrentDirectoryOf(drive[0]);
    // In the root the current directory is empty and the separator is already there.
    if (start.back() != '\\') start += '\\';
  } else {
    start += path.front();
    path.remove_prefix(1);
  }
  // Append checks only what it adds, so the starting text is measured here.
  if (start.size() > kMaxCanonicalPath) RaiseError(error::kBadFileName);
  PathBuilder builder(std::move(start));
  for (char c : path) builder.Add(Raised(c));
  return builder.Finish();
}

}  // namespace runtime
