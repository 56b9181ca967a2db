/*
 * Reads a whole regular file into memory and puts failures into short phrases. ReadPlainFile opens
 * a path and leaves the type check and the reading to ReadOpenFile, which also serves callers that
 * already hold a descriptor. Both return nullopt on success and otherwise a phrase, ending in
 * ErrorWords' text where a host call failed; the bytes may then hold part of the file.
 */
#include "machine/host/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace machine {
namespace {

struct ErrorWord {
  int error_number;
  const char* words;
};

constexpr std::array kErrorWords = {
    ErrorWord{EACCES, "access denied"},
    ErrorWord{EPERM, "access denied"},
    ErrorWord{ENOENT, "file not found"},
    ErrorWord{ENOTDIR, "path not found"},
    ErrorWord{EISDIR, "it is a directory"},
    ErrorWord{ENOSPC, "the disk is full"},
    ErrorWord{EDQUOT, "the disk is full"},
    ErrorWord{EFBIG, "the file is too large"},
    ErrorWord{EROFS, "the drive is write-protected"},
    ErrorWord{EIO, "a disk error"},
    ErrorWord{ENOMEM, "not enough memory"},
    ErrorWord{EMFILE, "too many open files"},
    ErrorWord{ENFILE, "too many open files"},
    ErrorWord{ENAMETOOLONG, "the name is too long"},
    ErrorWord{ELOOP, "too many links"},
    ErrorWord{EBUSY, "the file is in use"},
    ErrorWord{ETXTBSY, "the file is in use"},
    ErrorWord{EINTR, "interrupted"},
};

}  // namespace

std::string ErrorWords(int error_number) {
  for (const ErrorWord& word : kErrorWords)
    if (word.error_number == error_number) return word.words;
  // The host's own text for the rare rest, in the case of the words above.
  std::string text = std::strerror(error_number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::optional<std::string> ReadOpenFile(int fd, std::vector<uint8_t>& bytes) {
  struct stat st = {};
  if (fstat(fd, &st) != 0) return "cannot be read: " + ErrorWords(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a file";
  // The size is only a first guess, since the file may grow or shrink during the read.
  bytes.resize(static_cast<size_t>(st.st_size));
  // Up to the size that it had; whatever it gained since then is read on.
  size_t got = 0;
  // pread takes its offset from `got`, so the read starts at byte 0 wherever the descriptor's
  // position is, and leaves that position alone.
  for (;;) {
    uint8_t more[65536];
    // A file of 100 bytes that grows to 150 fills the vector first; the other 50 then come through
    // `more` and are appended, which keeps the vector's size equal to `got`.
    const bool within = got < bytes.size();
    uint8_t* into = within ? bytes.data() + got : more;
    const size_t room = within ? bytes.size() - got : sizeof more;
    const ssize_t n = pread(fd, into, room, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot be read: " + ErrorWords(errno);
    if (n == 0) break;
    if (!within) bytes.insert(bytes.end(), more, more + n);
    got += static_cast<size_t>(n);
  }
  // Cuts the unfilled tail when the file shrank: 100 bytes expected and 60 read leaves 60.
  bytes.resize(got);
  return std::nullopt;
}

std::optional<std::string> ReadPlainFile(const std::filesystem::path& path,
                                         std::vector<uint8_t>& bytes) {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait; this way it opens and is
  // refused as no regular file.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return "cannot be read: " + ErrorWords(errno);
  return ReadOpenFile(fd.get(), bytes);
}

}  // namespace machine
