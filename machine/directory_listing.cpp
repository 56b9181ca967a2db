#include "machine/directory_listing.h"

#include <algorithm>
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
  if (name.empty()) name = "_";
  const std::string extension = ValidCharacters(extension_part, kAliasExtensionLength);
  for (unsigned number = 1;; ++number) {
    const std::string tail = "~" + std::to_string(number);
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

std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  if (error) return std::nullopt;
  return AssignDosNames(std::move(names));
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

}  // namespace machine
