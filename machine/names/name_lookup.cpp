#include "machine/names/name_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "machine/names/alias_table.h"
#include "machine/names/directory_cache.h"
#include "machine/names/dos_name.h"

namespace machine {
namespace {

// Probing a case variant costs about as much as reading this many bytes of directory.
constexpr uint64_t kProbeWorth = 256;
constexpr size_t kMostLetters = 4;  // 16 variants; beyond, the directory's names are looked at

// Whether the directory can be read, and what it is.
std::optional<DirectoryFacts> Readable(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  close(fd);
  return LookAtDirectory(dir);
}

// The facts of a readable directory that this process has not named: there, a name shows
// as what the names alone give, and single names can be looked at instead.
struct Unnamed {
  bool readable = false;
  bool unnamed = false;
};

Unnamed LookAtUnnamed(const std::filesystem::path& dir, uint64_t* size = nullptr) {
  const auto facts = Readable(dir);
  if (!facts) return {};
  if (size != nullptr) *size = facts->size;
  return {true, !NamedBefore(facts->identity)};
}

enum class Probe { kAbsent, kPresent, kUnknown };

// `kind`, where given, gets what the entry found is.
Probe Exists(const std::filesystem::path& path, ListedKind* kind = nullptr) {
  struct stat info = {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Probe::kAbsent : Probe::kUnknown;
  if (kind != nullptr)
    *kind = S_ISDIR(info.st_mode)                            ? ListedKind::kDirectory
            : S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? ListedKind::kOther
                                                             : ListedKind::kSpecial;
  return Probe::kPresent;
}

// Whether the text raised to upper case is the upper-case text, and not the same text.
bool IsOtherCaseVariant(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size() || text == upper) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
  }
  return true;
}

// Whether the directory holds a case variant of the name, by probing each; nullopt when
// that cannot be told.
std::optional<bool> ProbeCaseVariants(const std::filesystem::path& dir, std::string_view name,
                                      const std::vector<size_t>& letters) {
  for (uint32_t lowered = 0; lowered < (uint32_t{1} << letters.size()); ++lowered) {
    std::string variant(name);
    for (size_t i = 0; i < letters.size(); ++i)
      if (lowered & (uint32_t{1} << i))
        variant[letters[i]] = static_cast<char>(std::tolower(variant[letters[i]]));
    const Probe probe = Exists(dir / variant);
    if (probe != Probe::kAbsent)
      return probe == Probe::kPresent ? std::optional(true) : std::nullopt;
  }
  return false;
}

// What looking at each host name of a directory tells of an upper-case 8.3 name: whether
// some host name is a case variant of it, and whether the base of some host name is another
// case variant of its name part. Nullopt when the directory cannot be read.
struct CaseVariants {
  bool names = false;
  bool bases = false;
};

std::optional<CaseVariants> ScanCaseVariants(const std::filesystem::path& dir,
                                             std::string_view upper) {
  const std::string_view part = upper.substr(0, upper.find('.'));
  CaseVariants held;
  const bool read = ScanHostNames(dir, [&](std::string_view host_name, ListedKind) {
    held.names = held.names || host_name == upper || IsOtherCaseVariant(host_name, upper);
    held.bases = held.bases || IsOtherCaseVariant(HostBaseOf(host_name), part);
  });
  if (!read) return std::nullopt;
  return held;
}

// The answer from single names, when they give it.
std::optional<NameLookup> LookUpSingly(const std::filesystem::path& dir, std::string_view component,
                                       std::string_view dos_name) {
  if (!IsPlainName(dos_name)) return std::nullopt;
  uint64_t size = 0;
  const Unnamed place = LookAtUnnamed(dir, &size);
  if (!place.readable) return NameLookup{};
  if (!place.unnamed) return std::nullopt;
  DirectoryEntry shown{std::string(dos_name), std::string(dos_name)};
  if (component == dos_name && Exists(dir / shown.host_name, &shown.kind) == Probe::kPresent)
    return NameLookup{true, shown};
  // Aliases hold '~'; without it, only the case variants can stand for the name. Which of
  // them shows under it depends on the other names, but where there is none, nothing does.
  if (dos_name.find('~') != std::string_view::npos) return std::nullopt;
  std::vector<size_t> letters;
  for (size_t i = 0; i < dos_name.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(dos_name[i]))) letters.push_back(i);
  const bool probe =
      letters.size() <= kMostLetters && (uint64_t{1} << letters.size()) * kProbeWorth <= size;
  std::optional<bool> held;
  if (probe) {
    held = ProbeCaseVariants(dir, dos_name, letters);
  } else if (const auto scanned = ScanCaseVariants(dir, dos_name)) {
    held = scanned->names;
  }
  if (!held || *held) return std::nullopt;
  return NameLookup{true, std::nullopt};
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
    const Unnamed place = LookAtUnnamed(dir);
    if (!place.readable) return {};
    const Probe probe = place.unnamed ? Exists(dir / host_name) : Probe::kUnknown;
    if (probe == Probe::kPresent)
      return {true, DirectoryEntry{std::string(host_name), std::string(host_name)}};
    if (probe == Probe::kAbsent) return {true, std::nullopt};
  }
  const auto names = CurrentNames(dir);
  if (!names) return {};
  return {true, names->FindHost(host_name)};
}

NewNameLookup LookUpNewName(const std::filesystem::path& dir, std::string_view dos_name) {
  auto names = KeptNames(dir);
  if (!names) names = CurrentNames(dir);
  if (!names) return {};
  return {true, names->NewHostName(dos_name)};
}

NewEntryLookup LookUpNewEntry(const std::filesystem::path& dir, std::string_view component,
                              std::string_view dos_name) {
  auto names = KeptNames(dir);
  if (!names && IsPlainName(dos_name) && dos_name.find('~') == std::string_view::npos) {
    const Unnamed place = LookAtUnnamed(dir);
    if (!place.readable) return {};
    if (place.unnamed) {
      if (component == dos_name && Exists(dir / std::string(dos_name)) == Probe::kPresent)
        return {true, DirectoryEntry{std::string(dos_name), std::string(dos_name)}, {}};
      // Without a case variant of the name, nothing shows under it; without a base that is
      // another case variant of its name part, a new entry takes the DOS name as it is.
      const auto held = ScanCaseVariants(dir, dos_name);
      if (!held) return {};
      if (!held->names && !held->bases) return {true, std::nullopt, std::string(dos_name)};
    }
  }
  if (!names) names = CurrentNames(dir);
  if (!names) return {};
  auto entry = names->Find(component, dos_name);
  if (entry) return {true, std::move(entry), {}};
  return {true, std::nullopt, names->NewHostName(dos_name)};
}

}  // namespace machine
