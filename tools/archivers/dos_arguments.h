// The command line of an archiver command as DOS gave it, and the host files that its DOS
// paths name.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tools/archivers/zip_maker.h"

namespace tools {

// The blank-separated words of the command tail.
std::vector<std::string> TailWords(const machine::Machine& machine);

enum class Use { kRead, kWrite };

// The host path of an existing file or directory that a DOS path names; nullopt and a
// reason when there is none, when it is a device or a link out of the drive, or when it is
// to be written on a write-protected drive.
std::optional<std::filesystem::path> ExistingHostPath(machine::Machine& machine,
                                                      const std::string& dos_path, Use use,
                                                      std::string& why);
// An existing file to be read, as ExistingHostPath gives it; where it is a plain file, it
// is opened for reading where it was looked at.
struct ExistingFile {
  std::filesystem::path path;
  std::shared_ptr<machine::OpenedEntry> opened;
};
std::optional<ExistingFile> ExistingHostFile(machine::Machine& machine, const std::string& dos_path,
                                             std::string& why);
// The host path where a new file of that DOS path goes (its directory must exist), on a
// drive that can be written.
std::optional<std::filesystem::path> NewHostPath(machine::Machine& machine,
                                                 const std::string& dos_path, std::string& why);

// How a pattern's files are taken: with `recurse`, those that its file name matches in the
// subdirectories of its directory too; with `paths`, each named by its path from there
// ("SUB/NAME", host names, '/'-separated), and a subdirectory where nothing is found below it
// as a directory member of its own ("SUB/").
struct TreeWalk {
  bool recurse = false;
  bool paths = false;
};

// The files that a DOS pattern with wildcards finds, hidden ones too, each as DOS names it
// and with its host name for its member. nullopt and why when the pattern's
// directory is not there, or a file or directory is a link out of the drive. `directories`
// gets the host paths of the subdirectories walked, each after those below it.
std::optional<std::vector<ZipInput>> MatchingFiles(
    machine::Machine& machine, const std::string& pattern, std::string& why, TreeWalk walk = {},
    std::vector<std::filesystem::path>* directories = nullptr);

}  // namespace tools
