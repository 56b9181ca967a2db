// Finding the entry that a name stands for in a host directory, with the answer that the
// directory's names give, but without reading a directory that this process has not named
// where looking up single names is enough: a plain name that exists is shown as itself, and
// the only entries that a plain DOS name without '~' can stand for are its case variants.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "machine/names/directory_listing.h"

namespace machine {

struct NameLookup {
  bool readable = false;  // false: the directory cannot be read
  std::optional<DirectoryEntry> entry;
};

// The entry that a path component names (DirectoryNames::Find).
NameLookup LookUpName(const std::filesystem::path& dir, std::string_view component,
                      std::string_view dos_name);

// The entry of a host name (DirectoryNames::FindHost).
NameLookup LookUpHostName(const std::filesystem::path& dir, std::string_view host_name);

struct NewNameLookup {
  bool readable = false;  // false: the directory cannot be read
  std::optional<std::string> host_name;
};

// The host name for a new entry of a DOS name that nothing shows under now
// (DirectoryNames::NewHostName).
NewNameLookup LookUpNewName(const std::filesystem::path& dir, std::string_view dos_name);

struct NewEntryLookup {
  bool readable = false;                 // false: the directory cannot be read
  std::optional<DirectoryEntry> entry;   // what the component names now (LookUpName)
  std::optional<std::string> host_name;  // else the host name for a new entry of it
};

// Both at once, for a component that is to name a new entry unless it names one already.
NewEntryLookup LookUpNewEntry(const std::filesystem::path& dir, std::string_view component,
                              std::string_view dos_name);

}  // namespace machine
