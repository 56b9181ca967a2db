// The command line of an archiver command as DOS gave it, and the host files that its DOS
// paths name.
#pragma once

#include <filesystem>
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
// The host path where a new file of that DOS path goes (its directory must exist), on a
// drive that can be written.
std::optional<std::filesystem::path> NewHostPath(machine::Machine& machine,
                                                 const std::string& dos_path, std::string& why);

// The files that a DOS specification with wildcards finds, hidden ones too, each as DOS names
// it and with its host name for its member. nullopt and why when the specification's
// directory is not there, or a file is a link out of the drive.
std::optional<std::vector<ZipInput>> MatchingFiles(machine::Machine& machine,
                                                   const std::string& spec, std::string& why);

}  // namespace tools
