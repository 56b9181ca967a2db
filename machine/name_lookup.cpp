#include "machine/name_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "machine/directory_cache.h"

namespace machine {
namespace {

// Probing a case variant costs about as much as reading this many bytes of directory.
constexpr uint64_t kProbeWorth = 256;
constexpr size_t kMostLetters = 4;  // 16 variants; beyond, the directory is read (and kept)

// Whether the directory can be read, and its size.
bool Readable(const std::filesystem::path& dir, uint64_t& size) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0;
  close(fd);
  size = static_cast<uint64_t>(info.st_size);
  return ok;
}

enum class Probe { kAbsent, kPresent, kUnknown };

Probe Exists(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) return Probe::kPresent;
  return errno == ENOENT ? Probe::kAbsent : Probe::kUnknown;
}

// The host names among the case variants of the name, in byte order; nullopt when one
// cannot be told.
std::optional<std::vector<std::string>> CaseVariants(const std::filesystem::path& dir,
                                                     std::string_view name,
                                                     const std::vector<size_t>& letters) {
  std::vector<std::string> found;
  for (uint32_t lowered = 0; lowered < (uint32_t{1} << letters.size()); ++lowered) {
    std::string variant(name);
    for (size_t i = 0; i < letters.size(); ++i)
      if (lowered & (uint32_t{1} << i))
        variant[letters[i]] = static_cast<char>(std::tolower(variant[letters[i]]));
    const Probe probe = Exists(dir / variant);
    if (probe == Probe::kUnknown) return std::nullopt;
    if (probe == Probe::kPresent) found.push_back(std::move(variant));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The answer from single names, when they give it.
std::optional<NameLookup> LookUpSingly(const std::filesystem::path& dir, std::string_view component,
                                       std::string_view dos_name) {
  if (!IsPlainName(dos_name)) return std::nullopt;
  uint64_t size = 0;
  if (!Readable(dir, size)) return NameLookup{};
  const DirectoryEntry shown{std::string(dos_name), std::string(dos_name)};
  if (component == dos_name && Exists(dir / shown.host_name) == Probe::kPresent)
    return NameLookup{true, shown};
  // Aliases hold '~'; without it, only the case variants can stand for the name.
  if (dos_name.find('~') != std::string_view::npos) return std::nullopt;
  std::vector<size_t> letters;
  for (size_t i = 0; i < dos_name.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(dos_name[i]))) letters.push_back(i);
  if (letters.size() > kMostLetters || (uint64_t{1} << letters.size()) * kProbeWorth > size)
    return std::nullopt;  // reading the directory costs less
  const auto variants = CaseVariants(dir, dos_name, letters);
  if (!variants) return std::nullopt;
  if (variants->empty()) return NameLookup{true, std::nullopt};
  // The upper-case name, else the first in byte order, claims the DOS name; a component
  // that is another variant stands for itself under an alias.
  const std::string& claimant = variants->front();
  if (component != claimant &&
      std::find(variants->begin(), variants->end(), component) != variants->end())
    return std::nullopt;
  return NameLookup{true, DirectoryEntry{claimant, std::string(dos_name)}};
}

}  // namespace

NameLookup LookUpName(const std::filesystem::path& dir, std::string_view component,
                      std::string_view dos_name) {
  if (const auto kept = KeptNames(dir)) return {true, kept->Find(component, dos_name)};
  if (auto singly = LookUpSingly(dir, component, dos_name)) return *singly;
  const auto names = CurrentNames(dir);
  if (!names) return {};
  return {true, names->Find(component, dos_name)};
}

NameLookup LookUpHostName(const std::filesystem::path& dir, std::string_view host_name) {
  if (const auto kept = KeptNames(dir)) return {true, kept->FindHost(host_name)};
  if (IsPlainName(host_name)) {
    uint64_t size = 0;
    if (!Readable(dir, size)) return {};
    const Probe probe = Exists(dir / host_name);
    if (probe == Probe::kPresent)
      return {true, DirectoryEntry{std::string(host_name), std::string(host_name)}};
    if (probe == Probe::kAbsent) return {true, std::nullopt};
  }
  const auto names = CurrentNames(dir);
  if (!names) return {};
  return {true, names->FindHost(host_name)};
}

}  // namespace machine
