// An archive on the host as the readers' byte source: a plain file opened without waiting on
// a pipe or a device, its size taken at the opening, read by offset a buffer at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archive/byte_source.h"
#include "machine/host/file_at.h"
#include "tools/archivers/unpack_record.h"

namespace tools {

class ArchiveFile final : public archive::ByteSource {
 public:
  // nullopt when `path` names a plain file, now open; else what is wrong, as a phrase that
  // follows the file's name ("is a directory", "cannot be read: access denied").
  // Where `opened` holds it opened for reading already, that opening is taken.
  std::optional<std::string> Open(const std::filesystem::path& path,
                                  machine::OpenedEntry* opened = nullptr) {
    return file_.Open(path, opened);
  }
  uint64_t size() const override { return file_.size(); }
  // Up to into.size() bytes at `offset`, fewer only at the size or after a failure (then
  // failure() says what it was).
  size_t ReadAt(uint64_t offset, std::span<uint8_t> into) override {
    return file_.ReadAt(offset, into);
  }
  std::string failure() const override { return file_.failure(); }
  // The open file as it was at the opening, and as it is now (nullopt: fstat failed).
  const FileIdentity& opened() const { return file_.opened(); }
  std::optional<FileIdentity> now() const { return file_.now(); }

 private:
  machine::FileAt file_;
};

}  // namespace tools
