// A temporary directory tree with DOS drives over some of its subdirectories, and a machine
// over those drives installed as the process's machine for the fixture's lifetime.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace vort_test {

struct DriveLayout {
  char letter;
  std::string dir;  // below the tree's root
  bool read_only = false;
};

class TempDrives {
 public:
  // Makes the tree with the drives' directories and `cwd` (below the root) in it, then
  // the machine, whose host working directory is `cwd`.
  explicit TempDrives(std::vector<DriveLayout> drives = {{'A', "a"}, {'C', "c"}},
                      std::string_view cwd = "c");
  ~TempDrives();
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Host(std::string_view relative) const { return root_ / relative; }
  machine::Machine& machine() { return *machine_; }

  // A file below the root with the given bytes; its directories are made.
  void File(std::string_view relative, std::string_view content = "") const;
  // A file of `size` bytes.
  void SizedFile(std::string_view relative, size_t size) const;
  void Dir(std::string_view relative) const;
  // The file's modification time, in local time.
  void Stamp(std::string_view relative, int year, int month, int day, int hour, int minute,
             int second) const;
  // Takes every write permission bit off.
  void MakeReadOnly(std::string_view relative) const;

 private:
  std::filesystem::path root_;
  std::unique_ptr<machine::Machine> machine_;
  std::optional<machine::MachineScope> scope_;
};

}  // namespace vort_test
