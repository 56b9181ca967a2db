// The names of the host directories that this process looks up. Each directory's alias
// table lives as long as the process, so an alias once shown stays; beside it, the listing
// of up to 16 directories is kept between calls while the host reports no change to them
// (inotify) and brought up to date name by name when it reports one. So a run that works
// through a directory of thousands of archives reads it once, not once a lookup. Without
// inotify every call reads the directory and names what is new in it.
#pragma once

#include <filesystem>
#include <memory>

#include "machine/drives/directory_identity.h"
#include "machine/names/directory_listing.h"

namespace machine {

// The names of the directory as it is now; null when it cannot be read.
std::shared_ptr<const DirectoryNames> CurrentNames(const std::filesystem::path& dir);

// The same, when they are kept and up to date; null otherwise (nothing is read).
std::shared_ptr<const DirectoryNames> KeptNames(const std::filesystem::path& dir);

// Whether the path is a directory whose names are kept, reached without a link, and no
// report since has said that the path may lead elsewhere: then it is still that directory,
// and nothing of the host is looked at to know it.
bool KeptDirectoryStands(const std::filesystem::path& dir);

// Whether this process has named the entries of the directory.
bool NamedBefore(const DirectoryIdentity& dir);

// Lets go of what is known of a directory that has been removed.
void ForgetDirectory(const DirectoryIdentity& dir);

}  // namespace machine
