// The entries of a host directory under the names that DOS programs see: a host name whose
// upper-case form is a valid 8.3 name appears under that name, every other one under a
// short alias (NAME~N.EXT) that is unique in the directory; the directory's alias table
// (alias_table.h) gives the names and keeps them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/alias_table.h"

namespace machine {

struct DirectoryEntry {
  std::string host_name;
  std::string dos_name;  // 8.3, upper case
};

// DOS names for the host names of one directory that no process has named before, sorted
// by DOS name.
std::vector<DirectoryEntry> AssignDosNames(std::vector<std::string> host_names);

// Whether a host name is shown as itself whatever else its directory holds, as long as no
// other host name was shown under its name before: it is its own upper-case 8.3 name, and
// no device.
bool IsPlainName(std::string_view host_name);

// The entries of one directory as it is now, under the names that its alias table gives.
// A lookup costs the same whatever the directory holds.
class DirectoryNames {
 public:
  DirectoryNames(std::vector<std::string> host_names, std::shared_ptr<AliasTable> aliases);
  void Add(const std::string& host_name);
  void Remove(const std::string& host_name);
  // The entry that a component names: the host name that equals it exactly, when the
  // component is another case variant of the DOS name, else the entry shown under the DOS
  // name.
  std::optional<DirectoryEntry> Find(std::string_view component, std::string_view dos_name) const;
  std::optional<DirectoryEntry> FindHost(std::string_view host_name) const;
  // All entries, sorted by DOS name.
  std::vector<DirectoryEntry> Entries() const;
  // The host name for a new entry of a DOS name that no entry shows under now, given that
  // DOS name in the directory's alias table (AliasTable::NameNewEntry).
  std::optional<std::string> NewHostName(std::string_view dos_name) const;

 private:
  std::shared_ptr<AliasTable> aliases_;
  // DOS name -> host name, as the alias table holds them.
  std::map<std::string_view, std::string_view> entries_;
};

// The host names in a directory ("." and ".." left out); nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadHostNames(const std::filesystem::path& dir);

// Hands each host name of the directory to `take`, without keeping them; false when the
// directory cannot be read.
bool ScanHostNames(const std::filesystem::path& dir,
                   const std::function<void(std::string_view)>& take);

}  // namespace machine
