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

#include "machine/names/alias_table.h"

namespace machine {

// What the directory's own listing says an entry is, before anything looks at the entry:
// kSpecial is a pipe, a socket or a device node; kOther anything else (a reported new entry
// that is no directory, whatever it is).
enum class ListedKind : uint8_t { kUnknown, kDirectory, kSpecial, kOther };

struct DirectoryEntry {
  std::string host_name;
  std::string dos_name;  // 8.3, upper case
  ListedKind kind = ListedKind::kUnknown;
};

// One reading of a directory: its host names ("." and ".." left out) in the host's order,
// each with its listed kind.
class HostListing {
 public:
  HostListing() = default;
  // Names of unknown kind.
  explicit HostListing(const std::vector<std::string>& host_names);

  void Add(std::string_view host_name, ListedKind kind);
  size_t size() const { return kinds_.size(); }
  // The names, as views into the listing.
  std::vector<std::string_view> Names() const;
  ListedKind KindOf(size_t i) const { return kinds_[i]; }

 private:
  std::string text_;  // the names, one after the other
  std::vector<size_t> ends_;
  std::vector<ListedKind> kinds_;
};

// The host names in a directory with their kinds; nullopt when it cannot be read.
std::optional<HostListing> ReadHostListing(const std::filesystem::path& dir);

// Hands each host name of the directory to `take`, without keeping them; false when the
// directory cannot be read.
bool ScanHostNames(const std::filesystem::path& dir,
                   const std::function<void(std::string_view, ListedKind)>& take);

// DOS names for the host names of one directory that no process has named before, sorted
// by DOS name.
std::vector<DirectoryEntry> AssignDosNames(const HostListing& listing);
std::vector<DirectoryEntry> AssignDosNames(const std::vector<std::string>& host_names);

// Whether a host name is shown as itself whatever else its directory holds, as long as no
// other host name was shown under its name before: it is its own upper-case 8.3 name, and
// no device.
bool IsPlainName(std::string_view host_name);

// An entry of a directory as its names give it: views into the directory's alias table.
struct ListedEntry {
  std::string_view host_name;
  std::string_view dos_name;
  ListedKind kind;
};

// The entries of one directory as it is now, under the names that its alias table gives.
// A lookup costs the same whatever the directory holds.
class DirectoryNames {
 public:
  DirectoryNames(const HostListing& listing, std::shared_ptr<AliasTable> aliases);
  void Add(std::string_view host_name, ListedKind kind);
  void Remove(std::string_view host_name);
  // The entry that a component names: the host name that equals it exactly, when the
  // component is another case variant of the DOS name, else the entry shown under the DOS
  // name.
  std::optional<DirectoryEntry> Find(std::string_view component, std::string_view dos_name) const;
  std::optional<DirectoryEntry> FindHost(std::string_view host_name) const;
  // The entry shown under a DOS name, as views.
  std::optional<ListedEntry> Listed(std::string_view dos_name) const;
  // All entries, sorted by DOS name.
  std::vector<DirectoryEntry> Entries() const;
  // Hands every entry to `take`, sorted by DOS name. The views stay valid as long as the
  // alias table lives (aliases()), whatever becomes of these names.
  template <typename Take>
  void Visit(Take&& take) const {
    for (const auto& [dos_name, entry] : entries_)
      take(ListedEntry{entry.host_name, dos_name, entry.kind});
  }
  std::shared_ptr<const AliasTable> aliases() const { return aliases_; }
  // The host name for a new entry of a DOS name that no entry shows under now, given that
  // DOS name in the directory's alias table (AliasTable::NameNewEntry).
  std::optional<std::string> NewHostName(std::string_view dos_name) const;

 private:
  struct Present {
    std::string_view host_name;
    ListedKind kind;
  };
  std::shared_ptr<AliasTable> aliases_;
  // DOS name -> the entry, as the alias table holds the names.
  std::map<std::string_view, Present> entries_;
};

}  // namespace machine
