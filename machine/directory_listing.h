// The entries of a host directory under the names that DOS programs see: a host name whose
// upper-case form is a valid 8.3 name appears under that name, every other one under a
// short alias (NAME~N.EXT) that is unique in the directory and depends only on the names
// the directory holds, so every process sees the same alias.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct DirectoryEntry {
  std::string host_name;
  std::string dos_name;  // 8.3, upper case
};

// DOS names for the host names of one directory, sorted by DOS name. Names that are valid
// as they stand are served first (an exact upper-case host name before a lower-case one
// that raises to the same name); aliases are numbered in host name order after them.
std::vector<DirectoryEntry> AssignDosNames(std::vector<std::string> host_names);

// The entry that a component names: the host name that equals it exactly, when that entry
// is shown under the component's own name, else the entry whose DOS name it is.
const DirectoryEntry* FindEntry(const std::vector<DirectoryEntry>& entries,
                                std::string_view component, std::string_view dos_name);

// The entry whose host name this is.
const DirectoryEntry* FindHostEntry(const std::vector<DirectoryEntry>& entries,
                                    std::string_view host_name);

// Whether a host name is shown as itself whatever else its directory holds: it is its own
// upper-case 8.3 name, and no device.
bool IsPlainName(std::string_view host_name);

// The names of one directory for lookups, as FindEntry and FindHostEntry give them. While
// every host name is plain (the common case) a lookup is a search in a set; otherwise the
// DOS names are assigned once for all names, after each change.
class DirectoryNames {
 public:
  explicit DirectoryNames(std::vector<std::string> host_names);
  void Add(const std::string& host_name);
  void Remove(const std::string& host_name);
  std::optional<DirectoryEntry> Find(std::string_view component, std::string_view dos_name) const;
  std::optional<DirectoryEntry> FindHost(std::string_view host_name) const;
  // All entries, sorted by DOS name.
  const std::vector<DirectoryEntry>& Entries() const;

 private:
  std::set<std::string, std::less<>> plain_;
  std::set<std::string, std::less<>> others_;
  mutable std::optional<std::vector<DirectoryEntry>> entries_;
};

// The host names in a directory ("." and ".." left out); nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadHostNames(const std::filesystem::path& dir);

}  // namespace machine
