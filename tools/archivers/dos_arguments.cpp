#include "tools/archivers/dos_arguments.h"

#include <array>

#include "machine/file_system.h"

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

std::optional<std::filesystem::path> NewHostPath(machine::Machine& machine,
                                                 const std::string& dos_path, std::string& why) {
  return HostPathOf(machine, machine.file_system().ResolveNew(dos_path), dos_path, Use::kWrite,
                    why);
}

std::optional<std::vector<ZipInput>> MatchingFiles(machine::Machine& machine,
                                                   const std::string& spec, std::string& why) {
  const size_t cut = spec.find_last_of("\\/:");
  const std::string directory = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
  std::array<uint8_t, machine::dta::kSize> area{};
  uint8_t* saved = machine.GetDta();
  machine.SetDta(area.data());
  std::vector<ZipInput> files;
  const std::string spec_text = spec;
  machine::ErrorCode status = machine.FindFirst(
      spec_text.c_str(), machine::attribute::kHidden | machine::attribute::kSystem);
  if (status == machine::dos_error::kPathNotFound) why = spec + ": path not found";
  for (; status == 0; status = machine.FindNext()) {
    const std::string name(reinterpret_cast<const char*>(area.data() + machine::dta::kName));
    const machine::Resolution resolution = machine.file_system().Resolve(directory + name);
    if (!resolution.ok() || resolution.device != machine::Device::kNone) continue;
    if (resolution.outside_drive) {
      why = directory + name + ": a link out of the drive";
      break;
    }
    // A host name that is not the DOS name (a long name, a dot file, lower case) is the
    // name that the archive gave it.
    files.push_back(
        ZipInput{directory + name, resolution.host.filename().string(), resolution.host});
  }
  machine.SetDta(saved);
  if (!why.empty()) return std::nullopt;
  return files;
}

}  // namespace tools
