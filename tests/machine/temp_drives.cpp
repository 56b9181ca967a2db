/*
 * Makes the directory tree on the host first and then a machine configured over it, and takes both
 * down in reverse. The helpers resolve paths below the root and change the host files directly,
 * not through the machine.
 */
#include "tests/machine/temp_drives.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace vort_test {
namespace fs = std::filesystem;

TempDrives::TempDrives(std::vector<DriveLayout> drives, std::string_view cwd) {
  std::string pattern = (fs::temp_directory_path() / "vort-drives-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // real path.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory at " + pattern);
  root_ = pattern;
  machine::MachineConfig config;
  for (const DriveLayout& drive : drives) {
    fs::create_directories(Host(drive.dir));
    config.drives.push_back({drive.letter, Host(drive.dir), drive.read_only});
  }
  fs::create_directories(Host(cwd));
  config.host_cwd = Host(cwd);
  machine_ = std::make_unique<machine::Machine>(std::move(config));
  scope_.emplace(*machine_);
}

TempDrives::~TempDrives() {
  // The scope refers to the machine, so it goes first.
  scope_.reset();
  machine_.reset();
  std::error_code error;
  // Each entry gets its owner's permissions back before the iterator descends into it, so
  // directories that a test locked can be listed and emptied. Error codes keep the destructor from
  // throwing.
  for (auto it = fs::recursive_directory_iterator(root_, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(root_, error);
}

void TempDrives::File(std::string_view relative, std::string_view content) const {
  fs::create_directories(Host(relative).parent_path());
  std::ofstream out(Host(relative), std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also leaves the stream in a failed state, so this check covers it.
  if (!out) throw std::runtime_error("cannot write " + Host(relative).string());
}

void TempDrives::SizedFile(std::string_view relative, size_t size) const {
  File(relative, std::string(size, 'x'));
}

void TempDrives::Dir(std::string_view relative) const { fs::create_directories(Host(relative)); }

void TempDrives::Stamp(std::string_view relative, int year, int month, int day, int hour,
                       int minute, int second) const {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether summer time applies on that date.
  local.tm_isdst = -1;
  const timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  // lutimes stamps a symbolic link itself, not its target.
  if (lutimes(Host(relative).c_str(), times) != 0)
    throw std::runtime_error("cannot set the time of " + Host(relative).string());
}

void TempDrives::MakeReadOnly(std::string_view relative) const {
  fs::permissions(Host(relative),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

}  // namespace vort_test
