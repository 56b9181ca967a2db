/*
 * Moves bytes for the ZIP code between memory, files and CRC-32 sums. Sources are read at any
 * place within bounds, and a reader walks a range of one in pieces until an empty piece marks the
 * end. Sinks append, but can also patch or cut what was written. The file sink gathers bytes in a
 * buffer behind those already handed to the kernel, so its logical end is the flushed count plus
 * the buffer. A helper thread starts disk write-out in the background. Failures come back as
 * phrases, with nullopt for success.
 */
#include "tools/archivers/zip_io.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace tools {
namespace {

constexpr size_t kBufferSize = 1 << 20;
// Written out by the disk while the writer goes on, this much at a time.
constexpr uint64_t kWriteOutStep = 8 << 20;

// pwrite may take fewer bytes than asked, so the loop goes on from what was done. The place is
// passed explicitly: the descriptor's own file offset is neither used nor moved.
std::optional<std::string> WriteAllAt(int fd, std::span<const uint8_t> bytes, uint64_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot be written: " + machine::ErrorWords(errno);
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SpanSource::Read(uint64_t at, std::span<uint8_t> into) const {
  // Compared by subtraction, since at + into.size() could wrap around for a huge `at` and pass the
  // test.
  if (at > bytes_.size() || bytes_.size() - at < into.size()) return "cannot be read: too short";
  std::memcpy(into.data(), bytes_.data() + at, into.size());
  return std::nullopt;
}

// The size is taken once, here: bytes appended to the file later are out of reach, and a file cut
// short later shows up in Read as an early end.
FileSource::FileSource(int fd) : fd_(fd) {
  struct stat st = {};
  if (fstat(fd, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
}

std::optional<std::string> FileSource::Read(uint64_t at, std::span<uint8_t> into) const {
  if (at > size_ || size_ - at < into.size()) return "cannot be read: too short";
  size_t got = 0;
  while (got < into.size()) {
    const ssize_t n =
        pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot be read: " + machine::ErrorWords(errno);
    if (n == 0) return "cannot be read: it got shorter";
    got += static_cast<size_t>(n);
  }
  return std::nullopt;
}

SourceReader::SourceReader(const ByteSource& source, uint64_t at, uint64_t count, size_t piece)
    : source_(source), at_(at), left_(count) {
  buffer_.resize(static_cast<size_t>(std::min<uint64_t>(count, piece)));
}

// An empty piece without a problem means the range is used up. The piece points into the reader's
// one buffer, so the next call overwrites it. With 2.5 MiB to read and a 1 MiB buffer, the pieces
// are 1, 1 and 0.5 MiB, then empty.
std::optional<std::string> SourceReader::Next(std::span<const uint8_t>& piece) {
  const size_t step = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size()));
  if (step > 0) {
    if (auto problem = source_.Read(at_, {buffer_.data(), step})) return problem;
  }
  piece = {buffer_.data(), step};
  at_ += step;
  left_ -= step;
  return std::nullopt;
}

std::optional<std::string> VectorSink::Write(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return std::nullopt;
}

std::optional<std::string> VectorSink::Overwrite(uint64_t at, std::span<const uint8_t> bytes) {
  if (at > out_.size() || out_.size() - at < bytes.size())
    return "cannot be written: beyond the end";
  std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<long>(at));
  return std::nullopt;
}

std::optional<std::string> VectorSink::CutTo(uint64_t size) {
  if (size > out_.size()) return "cannot be written: beyond the end";
  out_.resize(static_cast<size_t>(size));
  return std::nullopt;
}

// Starts the write-out of the file up to where it is asked, one step after the other.
class FileSink::WriteOut {
 public:
  explicit WriteOut(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  // The thread is joined before the members go; a range asked for but not yet started is still
  // started first.
  ~WriteOut() {
    {
      const std::lock_guard hold(lock_);
      stop_ = true;
    }
    asked_.notify_one();
    thread_.join();
  }
  void Ask(uint64_t to) {
    {
      const std::lock_guard hold(lock_);
      // Requests merge: if 16 and then 24 MiB are asked for while the thread is busy up to 8 MiB,
      // its next round covers 8 to 24 MiB in one call.
      wanted_ = std::max(wanted_, to);
    }
    asked_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock hold(lock_);
    for (;;) {
      asked_.wait(hold, [this] { return stop_ || wanted_ > done_; });
      if (wanted_ <= done_) return;
      const uint64_t from = done_, to = wanted_;
      // Unlocked during the system call, which may block, so that Ask does not hold up the writer.
      hold.unlock();
      sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from),
                      SYNC_FILE_RANGE_WRITE);
      hold.lock();
      done_ = to;
    }
  }

  int fd_;
  std::mutex lock_;
  std::condition_variable asked_;
  uint64_t wanted_ = 0, done_ = 0;
  bool stop_ = false;
  // Declared last, so that the lock, the condition and the counters exist before the thread starts
  // to use them.
  std::thread thread_;
};

FileSink::FileSink(int fd) : fd_(fd) {}

FileSink::~FileSink() = default;

// Success means only that the bytes were taken: less than a full buffer stays in memory until
// Flush. 2.5 MiB written into an empty buffer are flushed twice and leave 0.5 MiB behind.
std::optional<std::string> FileSink::Write(std::span<const uint8_t> bytes) {
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  while (!bytes.empty()) {
    const size_t room = kBufferSize - buffer_.size();
    const size_t step = std::min(room, bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<long>(step));
    bytes = bytes.subspan(step);
    if (buffer_.size() == kBufferSize) {
      if (auto problem = Flush()) return problem;
    }
  }
  return std::nullopt;
}

// Keeps the first failure only; later ones are still returned to the caller but do not replace it.
std::optional<std::string> FileSink::Noted(std::optional<std::string> problem) {
  if (problem && !failure_) failure_ = problem;
  return problem;
}

std::optional<std::string> FileSink::Overwrite(uint64_t at, std::span<const uint8_t> bytes) {
  if (at > size() || size() - at < bytes.size()) return "cannot be written: beyond the end";
  if (at >= flushed_) {
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<long>(at - flushed_));
    return std::nullopt;
  }
  // The range begins in flushed bytes but may run on into the buffer; after the flush all of it
  // lies in the file, and one write covers it.
  if (auto problem = Flush()) return problem;
  return Noted(WriteAllAt(fd_, bytes, at));
}

std::optional<std::string> FileSink::CutTo(uint64_t size) {
  if (size > this->size()) return "cannot be written: beyond the end";
  if (size >= flushed_) {
    buffer_.resize(static_cast<size_t>(size - flushed_));
    return std::nullopt;
  }
  buffer_.clear();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
    return Noted("cannot be written: " + machine::ErrorWords(errno));
  flushed_ = size;
  // Kept at or below flushed_, or the unsigned difference in StartWriteOut would wrap around.
  started_ = std::min(started_, size);
  return std::nullopt;
}

std::optional<std::string> FileSink::Flush() {
  // On failure the buffer and flushed_ stay as they were.
  if (auto problem = WriteAllAt(fd_, buffer_, flushed_)) return Noted(problem);
  flushed_ += buffer_.size();
  buffer_.clear();
  StartWriteOut();
  return std::nullopt;
}

void FileSink::StartWriteOut() {
  // Only a start: the disk writes the bytes out while the writer goes on, and the sync
  // before the new file takes its place has little left to wait for.
  if (flushed_ - started_ < kWriteOutStep) return;
  if (!write_out_) {
    try {
      write_out_ = std::make_unique<WriteOut>(fd_);
    } catch (const std::system_error&) {
      // No thread to be had: the writer asks itself.
    }
  }
  if (write_out_) {
    write_out_->Ask(flushed_);
  } else {
    sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(flushed_ - started_),
                    SYNC_FILE_RANGE_WRITE);
  }
  started_ = flushed_;
}

// False means that nothing was copied and the caller must copy the range itself; true means that
// it was dealt with here, well or, with `problem` set, badly.
bool FileSink::CopyFrom(const ByteSource& source, uint64_t at, uint64_t count,
                        std::optional<std::string>& problem) {
  if (source.descriptor() < 0 || at > source.size() || source.size() - at < count) return false;
  // Buffered bytes come before the copied ones, so they must reach the file first; this also makes
  // flushed_ the place to copy to.
  if ((problem = Flush())) return true;
  uint64_t done = 0;
  while (done < count) {
    loff_t from = static_cast<loff_t>(at + done);
    loff_t to = static_cast<loff_t>(flushed_);
    const size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, kWriteOutStep));
    const ssize_t n = copy_file_range(source.descriptor(), &from, fd_, &to, step, 0);
    if (n < 0 && errno == EINTR) continue;
    // A kernel or file system that cannot: the writer copies them itself.
    if (n < 0 && done == 0 &&
        (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
         errno == EBADF))
      return false;
    if (n < 0) {
      problem = Noted("cannot be written: " + machine::ErrorWords(errno));
      return true;
    }
    if (n == 0) {
      problem = "cannot be read: it got shorter";
      return true;
    }
    done += static_cast<uint64_t>(n);
    flushed_ += static_cast<uint64_t>(n);
    StartWriteOut();
  }
  return true;
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc_before) {
  return libdeflate_crc32(crc_before, bytes.data(), bytes.size());
}

// Feeds each piece's CRC into the next, so the result equals that of one pass over the whole
// range; an empty range gives crc_before back.
std::optional<uint32_t> SourceCrc32(const ByteSource& source, uint64_t at, uint64_t count,
                                    std::string& why, uint32_t crc_before) {
  SourceReader reader(source, at, count);
  uint32_t crc = crc_before;
  for (std::span<const uint8_t> piece;;) {
    if (auto problem = reader.Next(piece)) {
      why = *problem;
      return std::nullopt;
    }
    if (piece.empty()) return crc;
    crc = Crc32(piece, crc);
  }
}

}  // namespace tools
