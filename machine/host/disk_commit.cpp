/*
 * Commits a batch of files in three passes: writing-out is started for all, each file's data is
 * waited for, then the directories that name them are synced. An error takes its file out of the
 * later passes, and the results stand in the order of the input.
 */
#include "machine/host/disk_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "machine/host/plain_file.h"

namespace machine {
namespace {

// A bare "a.txt" has an empty parent path, which open would refuse, so "." stands for it.
std::filesystem::path DirectoryOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

int SyncDirectory(const std::filesystem::path& dir) {
  const Descriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  return fsync(fd.get()) == 0 ? 0 : errno;
}

}  // namespace

int CommitData(int fd) {
  if (fdatasync(fd) == 0) return 0;
  // One retry after an interruption; a second failure gives its own errno.
  return errno == EINTR && fdatasync(fd) == 0 ? 0 : errno;
}

int CommitDirectoryOf(const std::filesystem::path& file) {
  return SyncDirectory(DirectoryOf(file));
}

std::vector<int> CommitToDisk(std::vector<FileToCommit>& files) {
  std::vector<int> errors(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    Descriptor& fd = files[i].fd;
    if (!fd.ok()) fd = Descriptor(open(files[i].path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) {
      errors[i] = errno;
      continue;
    }
    // Only a start: the disk writes them all while the first is waited for.
    sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (errors[i] == 0) errors[i] = CommitData(files[i].fd.get());
  // Each directory once, for all of its files.
  std::map<std::filesystem::path, int> directories;
  for (size_t i = 0; i < files.size(); ++i) {
    if (errors[i] != 0) continue;
    const std::filesystem::path dir = DirectoryOf(files[i].path);
    // For a/x, a/y and b/z two directories are synced, and a/y takes the result of a/x, an error
    // included.
    const auto [at, first] = directories.try_emplace(dir, 0);
    if (first) at->second = SyncDirectory(dir);
    errors[i] = at->second;
  }
  return errors;
}

}  // namespace machine
