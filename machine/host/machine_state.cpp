/*
 * Carries the machine's state through the environment of a host program. StateEntries writes the
 * drives as text entries and StateOfEnvironment reads them back, so both must agree on the prefix,
 * the flag words and the order of the colon-separated parts. Entries that do not parse are
 * skipped, not reported. StartedByMachine is a separate check, on the process id entry alone.
 */
#include "machine/host/machine_state.h"

#include <algorithm>
#include <charconv>

namespace machine {
namespace {

constexpr std::string_view kPrefix = "VORT_MACHINE_";
constexpr std::string_view kDriveName = "VORT_MACHINE_DRIVE";
constexpr std::string_view kReadOnly = "ro";
constexpr std::string_view kWritable = "rw";

std::string Entry(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

// The value of an entry of that name, when the entry is one.
std::optional<std::string_view> ValueOf(std::string_view entry, std::string_view name) {
  // The size test comes first so that the index after the name is valid. Requiring '=' there keeps
  // a longer name with the same start from matching; an empty value is still a value.
  if (entry.size() <= name.size() || !entry.starts_with(name) || entry[name.size()] != '=')
    return std::nullopt;
  return entry.substr(name.size() + 1);
}

// "VORT_MACHINE_C=rw:DL:/host" gives drive C.
std::optional<DriveState> DriveOfEntry(std::string_view entry) {
  // Room for the letter and '=' is needed before either is read. The '=' test also turns away
  // VORT_MACHINE_DRIVE, where 'D' passes as a letter but 'R' follows it.
  if (entry.size() < kPrefix.size() + 2 || !entry.starts_with(kPrefix)) return std::nullopt;
  const char letter = entry[kPrefix.size()];
  if (letter < 'A' || letter > 'Z' || entry[kPrefix.size() + 1] != '=') return std::nullopt;
  std::string_view value = entry.substr(kPrefix.size() + 2);
  const size_t flag_end = value.find(':');
  if (flag_end == std::string_view::npos) return std::nullopt;
  const std::string_view flag = value.substr(0, flag_end);
  if (flag != kReadOnly && flag != kWritable) return std::nullopt;
  value.remove_prefix(flag_end + 1);
  // Only the first two colons separate, so the host directory may hold more. "rw:DL:/host" splits
  // into "rw", "DL" and "/host". An empty current directory is accepted, an empty host directory
  // is not.
  const size_t dir_end = value.find(':');
  if (dir_end == std::string_view::npos || dir_end + 1 == value.size()) return std::nullopt;
  DriveState drive;
  drive.mapping =
      DriveMapping{letter, std::filesystem::path(value.substr(dir_end + 1)), flag == kReadOnly};
  drive.current_dir = std::string(value.substr(0, dir_end));
  return drive;
}

}  // namespace

bool IsStateEntry(std::string_view entry) { return entry.starts_with(kPrefix); }

std::vector<std::string> StateEntries(const MachineState& state) {
  std::vector<std::string> entries;
  entries.push_back(Entry(kDriveName, std::string(1, state.current_drive)));
  for (const DriveState& drive : state.drives) {
    const std::string name = std::string(kPrefix) + drive.mapping.letter;
    const std::string_view flag = drive.mapping.read_only ? kReadOnly : kWritable;
    entries.push_back(Entry(
        name, std::string(flag) + ":" + drive.current_dir + ":" + drive.mapping.host_dir.string()));
  }
  return entries;
}

// A later current drive entry replaces an earlier one, while drive entries are all kept in their
// order, even two for one letter.
std::optional<MachineState> StateOfEnvironment(const std::vector<std::string>& environment) {
  MachineState state;
  bool current_drive_given = false;
  for (const std::string& entry : environment) {
    if (!IsStateEntry(entry)) continue;
    if (const auto value = ValueOf(entry, kDriveName); value && value->size() == 1) {
      state.current_drive = (*value)[0];
      current_drive_given = true;
    } else if (auto drive = DriveOfEntry(entry)) {
      state.drives.push_back(std::move(*drive));
    }
  }
  // Checked after the loop because the current drive's entry may come before that of the drive it
  // names.
  const bool current_is_a_drive =
      std::any_of(state.drives.begin(), state.drives.end(),
                  [&](const DriveState& d) { return d.mapping.letter == state.current_drive; });
  if (!current_drive_given || !current_is_a_drive) return std::nullopt;
  return state;
}

bool StartedByMachine(const std::vector<std::string>& environment, int self) {
  for (const std::string& entry : environment) {
    const auto value = ValueOf(entry, kStartedPidName);
    if (!value) continue;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), pid);
    // The first process entry decides. The whole value must be a number: "12x" stops at the 'x'
    // and gives false, as does a number out of range.
    return error == std::errc() && end == value->data() + value->size() && pid == self;
  }
  return false;
}

}  // namespace machine
