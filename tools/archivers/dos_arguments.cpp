#include "tools/archivers/dos_arguments.h"

#include <fcntl.h>

#include <array>

#include "machine/drives/file_system.h"

namespace tools {
namespace {

std::string Reason(const machine::Resolution& resolution) {
  if (resolution.critical) return "the drive is not ready";
  switch (resolution.error) {
    case machine::dos_error::kFileNotFound:
      return "file not found";
    case machine::dos_error::kPathNotFound:
      return "path not found";
    case machine::dos_error::kAccessDenied:
      return "access denied";
    default:
      return "DOS error " + std::to_string(resolution.error);
  }
}

}  // namespace

std::vector<std::string> TailWords(const machine::Machine& machine) {
  const auto psp = machine.Psp();
  std::vector<std::string> words;
  std::string word;
  for (size_t at = 0x81; at < psp.size() && psp[at] != 0x0D; ++at) {
    if (psp[at] == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(psp[at]));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The host path of a resolved DOS path that names a place for files: no device, no link
// out of the drive, and, for a place written to, a drive that is not write-protected.
std::optional<std::filesystem::path> HostPathOf(machine::Machine& machine,
                                                const machine::Resolution& resolution,
                                                const std::string& dos_path, Use use,
                                                std::string& why) {
  std::string problem;
  if (!resolution.ok())
    problem = Reason(resolution);
  else if (resolution.device != machine::Device::kNone)
    problem = "a device";
  else if (resolution.outside_drive)
    problem = "a link out of the drive";
  else if (use == Use::kWrite && machine.file_system().CheckWritable(resolution.drive))
    problem = "the drive is write-protected";
  if (problem.empty()) return resolution.host;
  why = dos_path + ": " + problem;
  return std::nullopt;
}

std::optional<std::filesystem::path> ExistingHostPath(machine::Machine& machine,
                                                      const std::string& dos_path, Use use,
                                                      std::string& why) {
  return HostPathOf(machine, machine.file_system().Resolve(dos_path), dos_path, use, why);
}

std::optional<ExistingFile> ExistingHostFile(machine::Machine& machine, const std::string& dos_path,
                                             std::string& why) {
  machine::Resolution resolution = machine.file_system().ResolveOpening(dos_path, O_RDONLY);
  auto path = HostPathOf(machine, resolution, dos_path, Use::kRead, why);
  if (!path) return std::nullopt;
  return ExistingFile{std::move(*path), std::move(resolution.opened)};
}

std::optional<std::filesystem::path> NewHostPath(machine::Machine& machine,
                                                 const std::string& dos_path, std::string& why) {
  return HostPathOf(machine, machine.file_system().ResolveNew(dos_path), dos_path, Use::kWrite,
                    why);
}

namespace {

struct Search {
  machine::Machine& machine;
  std::string pattern;  // the file name of the pattern ("*.*")
  TreeWalk walk;
  std::vector<ZipInput> files;
  std::vector<std::filesystem::path> directories;  // each after those below it
  std::string why;
};

struct FoundEntry {
  std::string name;
  uint8_t attributes;
  // The search's own look at it, where the search delivered it.
  std::optional<machine::SearchTable::Found> looked;
};

// The entries that a DOS search finds, each with its attribute byte; false when its
// directory is not there.
bool Find(machine::Machine& machine, const std::string& wildcards, uint16_t attributes,
          std::vector<FoundEntry>& found) {
  std::array<uint8_t, machine::dta::kSize> area{};
  uint8_t* saved = machine.GetDta();
  machine.SetDta(area.data());
  machine::ErrorCode status = machine.FindFirst(wildcards.c_str(), attributes);
  const bool there = status != machine::dos_error::kPathNotFound;
  for (; status == 0; status = machine.FindNext())
    found.push_back({reinterpret_cast<const char*>(area.data() + machine::dta::kName),
                     area[machine::dta::kAttribute], machine.file_system().LastFound(area)});
  machine.SetDta(saved);
  return there;
}

// What a look at a plain file found, for its member: its size and date words (the words it
// was given, else its host time, an odd second going up to the next even one as zip takes
// it).
ZipInput::Looked LookedAt(uint64_t size, int64_t seconds,
                          std::optional<machine::PackedDateTime> given) {
  return {size, given.value_or(machine::PackHostTime(seconds + (seconds & 1)))};
}

// Adds what the search finds in the DOS directory (empty or ending in a separator), its
// members named with the prefix; with recursion, what its subdirectories hold too, and a
// subdirectory that gives nothing as a directory of its own. False at a failure.
bool Collect(Search& search, const std::string& directory, const std::string& prefix, bool top) {
  std::vector<FoundEntry> entries;
  if (!Find(search.machine, directory + search.pattern,
            machine::attribute::kHidden | machine::attribute::kSystem, entries)) {
    search.why = directory + search.pattern + ": path not found";
    return false;
  }
  const size_t before = search.files.size();
  for (const FoundEntry& found : entries) {
    const std::string& name = found.name;
    std::filesystem::path host;
    std::optional<ZipInput::Looked> looked;
    if (found.looked && !found.looked->info.link) {
      // An entry that is no link is what the search's look at it found.
      const machine::EntryInfo& info = found.looked->info;
      host = found.looked->host;
      if (info.plain_file)
        looked = LookedAt(info.host_size, info.modified_seconds, machine::GivenStampOf(info));
    } else {
      const machine::Resolution resolution = search.machine.file_system().Resolve(directory + name);
      if (!resolution.ok() || resolution.device != machine::Device::kNone) continue;
      if (resolution.outside_drive) {
        search.why = directory + name + ": a link out of the drive";
        return false;
      }
      host = resolution.host;
      if (resolution.plain_file)
        looked = LookedAt(resolution.size, resolution.modified_seconds, resolution.given_stamp);
    }
    // A host name that is not the DOS name (a long name, a dot file, lower case) is the
    // name that the archive gave it.
    search.files.push_back(
        ZipInput{directory + name, prefix + host.filename().string(), host, false, looked});
  }
  if (search.walk.recurse) {
    std::vector<FoundEntry> subdirectories;
    Find(search.machine, directory + "*.*",
         machine::attribute::kHidden | machine::attribute::kSystem | machine::attribute::kDirectory,
         subdirectories);
    for (const auto& [name, attributes, looked] : subdirectories) {
      if ((attributes & machine::attribute::kDirectory) == 0 || name == "." || name == "..")
        continue;
      const machine::Resolution resolution = search.machine.file_system().Resolve(directory + name);
      if (resolution.ok() && resolution.outside_drive) {
        search.why = directory + name + ": a link out of the drive";
        return false;
      }
      if (!resolution.ok() || !resolution.is_directory) continue;
      const std::string below =
          search.walk.paths ? prefix + resolution.host.filename().string() + "/" : prefix;
      if (!Collect(search, directory + name + "\\", below, false)) return false;
    }
  }
  if (!top) {
    const std::filesystem::path host =
        search.machine.file_system().Resolve(directory.substr(0, directory.size() - 1)).host;
    // zip's way: a directory gets an entry of its own only where nothing below it does.
    if (search.walk.paths && search.files.size() == before)
      search.files.push_back(ZipInput{directory, prefix, host, true, std::nullopt});
    search.directories.push_back(host);
  }
  return true;
}

}  // namespace

std::optional<std::vector<ZipInput>> MatchingFiles(
    machine::Machine& machine, const std::string& pattern, std::string& why, TreeWalk walk,
    std::vector<std::filesystem::path>* directories) {
  const size_t cut = pattern.find_last_of("\\/:");
  const std::string directory = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  Search search{machine, pattern.substr(directory.size()), walk, {}, {}, {}};
  if (!Collect(search, directory, "", true)) {
    why = search.why;
    return std::nullopt;
  }
  if (directories != nullptr)
    directories->insert(directories->end(), search.directories.begin(), search.directories.end());
  return search.files;
}

}  // namespace tools
