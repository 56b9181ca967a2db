// The files that the append service holds open: one record for each file number, with the
// handle, the canonical path and the 512-byte output buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "runtime/console.h"

namespace runtime {

class FileRecord : public LineTarget {
 public:
  static constexpr size_t kBufferSize = 512;

  FileRecord(int16_t number, uint16_t handle, std::string path, bool device)
      : number_(number), handle_(handle), path_(std::move(path)), device_(device) {}

  int16_t number() const { return number_; }
  uint16_t handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // The bytes of the text and CR LF: a device gets each at once, a disk file through the
  // buffer, which is written out when full.
  void WriteLine(const Text& text) override;
  // Writes out what is buffered and closes the handle. Every failure closes the file and
  // raises its run-time error.
  void Close();

 private:
  void Put(uint8_t byte);
  void WriteOut(std::span<const uint8_t> bytes);
  // Frees the handle, without writing, and forgets the record.
  void Drop();
  [[noreturn]] void Fail(uint16_t number);

  int16_t number_;
  uint16_t handle_;
  std::string path_;
  bool device_;
  std::array<uint8_t, kBufferSize> buffer_{};
  size_t waiting_ = 0;
};

// The record of a file number; null when it is not open.
FileRecord* FindOpenFile(int16_t number);
// The record open under that canonical path; null when there is none.
FileRecord* FindOpenPath(const std::string& path);
// Keeps the record under its number; raises 7 when there is no room for it.
FileRecord& KeepOpenFile(std::unique_ptr<FileRecord> record);
// Forgets the record, which must have been closed.
void ForgetOpenFile(int16_t number);

// Writes out what is buffered and closes every open file, as CloseFile does. On the way to
// the failure report, a failure of one file leaves the others to be closed.
void CloseOpenFiles();

}  // namespace runtime
