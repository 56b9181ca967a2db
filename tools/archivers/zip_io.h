// Where the zipper reads and writes bytes: a ZIP, a member's file or the bytes in memory to
// read from at any place, and a ZIP being written, in order, into a file or into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/host/plain_file.h"

namespace tools {

// Bytes to read at any place.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `into` from `at`: nullopt, or what is wrong ("cannot be read: ...").
  virtual std::optional<std::string> Read(uint64_t at, std::span<uint8_t> into) const = 0;
  // The open file that holds the bytes at their places, or -1.
  virtual int descriptor() const { return -1; }
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string> Read(uint64_t at, std::span<uint8_t> into) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// An open file, as long as it had when it was given (or the size given).
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd);
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  std::optional<std::string> Read(uint64_t at, std::span<uint8_t> into) const override;
  int descriptor() const override { return fd_; }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// The bytes of a source from `at` on, piece by piece, each at most `piece` bytes.
class SourceReader {
 public:
  SourceReader(const ByteSource& source, uint64_t at, uint64_t count, size_t piece = 1 << 20);
  // The next piece into `piece`, empty at the end; else what is wrong.
  std::optional<std::string> Next(std::span<const uint8_t>& piece);

 private:
  const ByteSource& source_;
  uint64_t at_;
  uint64_t left_;
  std::vector<uint8_t> buffer_;
};

// Bytes written in order; a place already written may be written again, and the end cut
// back.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual uint64_t size() const = 0;
  virtual std::optional<std::string> Write(std::span<const uint8_t> bytes) = 0;
  virtual std::optional<std::string> Overwrite(uint64_t at, std::span<const uint8_t> bytes) = 0;
  virtual std::optional<std::string> CutTo(uint64_t size) = 0;
  virtual std::optional<std::string> Flush() { return std::nullopt; }
  // Writes `count` bytes of the source from `at` as they are, without passing them through
  // the writer, where the sink and the source can; false (with nothing written) where not.
  virtual bool CopyFrom(const ByteSource& /*source*/, uint64_t /*at*/, uint64_t /*count*/,
                        std::optional<std::string>& /*problem*/) {
    return false;
  }
};

class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
  uint64_t size() const override { return out_.size(); }
  std::optional<std::string> Write(std::span<const uint8_t> bytes) override;
  std::optional<std::string> Overwrite(uint64_t at, std::span<const uint8_t> bytes) override;
  std::optional<std::string> CutTo(uint64_t size) override;

 private:
  std::vector<uint8_t>& out_;
};

// Into an open file from its start, through a buffer; the disk starts to write out what is
// written as it goes, asked by a thread of its own, so that the writer waits for the disk no
// more than the disk is busy.
class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  uint64_t size() const override { return flushed_ + buffer_.size(); }
  std::optional<std::string> Write(std::span<const uint8_t> bytes) override;
  std::optional<std::string> Overwrite(uint64_t at, std::span<const uint8_t> bytes) override;
  std::optional<std::string> CutTo(uint64_t size) override;
  std::optional<std::string> Flush() override;
  bool CopyFrom(const ByteSource& source, uint64_t at, uint64_t count,
                std::optional<std::string>& problem) override;
  // The first writing that failed, and why; nullopt while none has.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::optional<std::string> Noted(std::optional<std::string> problem);
  void StartWriteOut();

  class WriteOut;

  int fd_;
  std::unique_ptr<WriteOut> write_out_;
  std::optional<std::string> failure_;
  uint64_t flushed_ = 0;
  uint64_t started_ = 0;  // written out up to here
  std::vector<uint8_t> buffer_;
};

// CRC-32 of bytes, after a CRC-32 of those before them.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc_before = 0);

// CRC-32 of `count` bytes of the source from `at`; nullopt and why when they cannot be read.
std::optional<uint32_t> SourceCrc32(const ByteSource& source, uint64_t at, uint64_t count,
                                    std::string& why, uint32_t crc_before = 0);

}  // namespace tools
