// Finding the entry that a name stands for in a host directory, with the answer that a
// search of the directory's whole listing gives, but without reading the directory where
// looking up single names is enough: a plain name that exists is shown as itself, and the
// only entries that a plain DOS name without '~' can stand for are its case variants.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "machine/directory_listing.h"

namespace machine {

struct NameLookup {
  bool readable = false;  // false: the directory cannot be read
  std::optional<DirectoryEntry> entry;
};

// The entry that a path component names (as FindEntry over the directory's entries).
NameLookup LookUpName(const std::filesystem::path& dir, std::string_view component,
                      std::string_view dos_name);

// The entry of a host name (as FindHostEntry).
NameLookup LookUpHostName(const std::filesystem::path& dir, std::string_view host_name);

}  // namespace machine
