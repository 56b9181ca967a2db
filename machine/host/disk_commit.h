// Files and their names brought onto the disk: the host's page cache may hold a written
// file's data and a new name for half a minute, and a power cut loses what it held. One
// commit covers many files at once, so that the disk's cost is shared among them.
#pragma once

#include <filesystem>
#include <vector>

#include "machine/host/descriptor.h"

namespace machine {

// A file to commit: its path, and the file open for reading where the caller holds it so.
struct FileToCommit {
  std::filesystem::path path;
  Descriptor fd;
};

// Puts each file's data and its directory entry on the disk: 0 for a file that is there,
// else the errno of what failed. Writing-out starts for all files before any is waited
// for, and a directory is synced once for all of its files.
std::vector<int> CommitToDisk(std::vector<FileToCommit>& files);

// Puts an open file's data on the disk; 0, else the errno.
int CommitData(int fd);

// Puts the entries of a file's directory on the disk (after a link, rename or unlink of
// the file); 0, else the errno.
int CommitDirectoryOf(const std::filesystem::path& file);

}  // namespace machine
