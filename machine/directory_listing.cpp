#include "machine/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "machine/dos_name.h"

namespace machine {
namespace {

constexpr size_t kAliasNameLength = 6;
constexpr size_t kAliasExtensionLength = 3;
constexpr size_t kNameLength = 8;

// Up to `most` characters of the text that a DOS name may hold, raised to upper case.
std::string ValidCharacters(std::string_view text, size_t most) {
  std::string kept;
  for (char c : UpperCase(text)) {
    if (kept.size() == most) break;
    if (IsDosNameChar(static_cast<uint8_t>(c))) kept.push_back(c);
  }
  return kept;
}

// NAME~N.EXT for a host name, with the lowest number not yet taken in the directory.
std::string MakeAlias(std::string_view host_name, const std::set<std::string>& taken) {
  const std::string_view stem =
      host_name.substr(std::min(host_name.find_first_not_of('.'), host_name.size()));
  const size_t dot = stem.rfind('.');
  const std::string_view name_part = dot == std::string_view::npos ? stem : stem.substr(0, dot);
  const std::string_view extension_part =
      dot == std::string_view::npos ? std::string_view() : stem.substr(dot + 1);
  std::string name = ValidCharacters(name_part, kAliasNameLength);
  if (name.empty()) name.assign(1, '_');
  const std::string extension = ValidCharacters(extension_part, kAliasExtensionLength);
  for (unsigned number = 1;; ++number) {
    std::string tail(1, '~');
    tail += std::to_string(number);
    std::string alias = name.substr(0, kNameLength - tail.size()) + tail;
    if (!extension.empty()) alias += "." + extension;
    if (!taken.count(alias)) return alias;
  }
}

bool ShownAsItself(const std::string& host_name) {
  const std::string upper = UpperCase(host_name);
  return IsShortName(upper) && !IsDeviceName(upper);
}

}  // namespace

std::vector<DirectoryEntry> AssignDosNames(std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  // Exact upper-case names claim their name before the lower-case ones that raise to it.
  std::stable_partition(host_names.begin(), host_names.end(),
                        [](const std::string& name) { return UpperCase(name) == name; });
  std::vector<DirectoryEntry> entries;
  std::set<std::string> taken;
  std::vector<std::string> aliased;
  for (const std::string& host_name : host_names) {
    if (ShownAsItself(host_name) && taken.insert(UpperCase(host_name)).second) {
      entries.push_back({host_name, UpperCase(host_name)});
    } else {
      aliased.push_back(host_name);
    }
  }
  std::sort(aliased.begin(), aliased.end());
  for (const std::string& host_name : aliased) {
    std::string alias = MakeAlias(host_name, taken);
    taken.insert(alias);
    entries.push_back({host_name, std::move(alias)});
  }
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return a.dos_name < b.dos_name;
  });
  return entries;
}

std::optional<std::vector<std::string>> ReadHostNames(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const bool failed = errno != 0;
  closedir(stream);
  if (failed) return std::nullopt;
  return names;
}

const DirectoryEntry* FindEntry(const std::vector<DirectoryEntry>& entries,
                                std::string_view component, std::string_view dos_name) {
  const auto exact = std::find_if(entries.begin(), entries.end(), [&](const DirectoryEntry& e) {
    return e.host_name == component && UpperCase(e.host_name) == dos_name;
  });
  if (exact != entries.end()) return &*exact;
  const auto shown = std::find_if(entries.begin(), entries.end(),
                                  [&](const DirectoryEntry& e) { return e.dos_name == dos_name; });
  return shown != entries.end() ? &*shown : nullptr;
}

const DirectoryEntry* FindHostEntry(const std::vector<DirectoryEntry>& entries,
                                    std::string_view host_name) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const DirectoryEntry& e) {
    return e.host_name == host_name;
  });
  return found != entries.end() ? &*found : nullptr;
}

bool IsPlainName(std::string_view host_name) {
  return UpperCase(host_name) == host_name && IsShortName(host_name) && !IsDeviceName(host_name);
}

DirectoryNames::DirectoryNames(std::vector<std::string> host_names) {
  for (std::string& name : host_names)
    (IsPlainName(name) ? plain_ : others_).insert(std::move(name));
}

void DirectoryNames::Add(const std::string& host_name) {
  if ((IsPlainName(host_name) ? plain_ : others_).insert(host_name).second) entries_.reset();
}

void DirectoryNames::Remove(const std::string& host_name) {
  if ((IsPlainName(host_name) ? plain_ : others_).erase(host_name) != 0) entries_.reset();
}

// A plain name is always shown as itself: exact upper-case names claim their names first.
std::optional<DirectoryEntry> DirectoryNames::Find(std::string_view component,
                                                   std::string_view dos_name) const {
  const bool plain_found = plain_.count(dos_name) != 0;
  if (plain_found && (component == dos_name || others_.empty()))
    return DirectoryEntry{std::string(dos_name), std::string(dos_name)};
  if (others_.empty()) return std::nullopt;
  const DirectoryEntry* entry = FindEntry(Entries(), component, dos_name);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

std::optional<DirectoryEntry> DirectoryNames::FindHost(std::string_view host_name) const {
  if (plain_.count(host_name) != 0)
    return DirectoryEntry{std::string(host_name), std::string(host_name)};
  if (others_.empty()) return std::nullopt;
  const DirectoryEntry* entry = FindHostEntry(Entries(), host_name);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

const std::vector<DirectoryEntry>& DirectoryNames::Entries() const {
  if (!entries_) {
    std::vector<std::string> names(plain_.begin(), plain_.end());
    names.insert(names.end(), others_.begin(), others_.end());
    entries_ = AssignDosNames(std::move(names));
  }
  return *entries_;
}

}  // namespace machine
