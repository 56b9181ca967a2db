// An archive on the host as the readers' byte source: read by offset, a buffer at a time.
#pragma once

#include "archive/byte_source.h"
#include "machine/host/file_at.h"

namespace tools {

class ArchiveFile final : public archive::ByteSource {
 public:
  // nullopt when the file is open; else what is wrong, as a phrase after its name.
  std::optional<std::string> Open(const std::filesystem::path& path) { return file_.Open(path); }
  uint64_t size() const override { return file_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> into) override {
    return file_.ReadAt(offset, into);
  }
  std::string failure() const override { return file_.failure(); }

 private:
  machine::FileAt file_;
};

}  // namespace tools
