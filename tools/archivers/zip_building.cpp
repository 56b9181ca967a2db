#include "tools/archivers/zip_building.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "machine/host/plain_file.h"
#include "machine/names/code_page.h"
#include "tools/archivers/deflate_pieces.h"
#include "tools/archivers/worker_pool.h"

namespace tools {
namespace {

// Below this many bytes of new members in all, or with a single member, they are deflated
// on the calling thread alone; each thread has at least this many to deflate. The threads
// are kept from one ZIP to the next (RunTasks), so even a few small members are worth a
// thread each: waking one costs less than deflating this much.
constexpr uint64_t kBytesPerThread = 4 << 10;
// A member's file larger than this is deflated in pieces of kPieceSize, each on its own
// (deflate_pieces.h), which join into one stream; smaller ones whole, a batch of at most
// kBatchBytes of them (or a single larger one) at a time. Pieces that cannot look back
// before their start make text up to 0.5% larger than zip -6 does at 1 MiB (0.3% at 2 MiB),
// C headers no larger.
constexpr uint64_t kWholeMember = 4 << 20;
constexpr uint64_t kBatchBytes = 16 << 20;
constexpr uint64_t kPieceSize = 1 << 20;

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodePathExtraId = 0x7075;
constexpr uint16_t kUtf8Flag = 1 << 11;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// "Version needed to extract": stored, deflated, ZIP64. The "made by" version is the same,
// with MS-DOS (0) for the system.
constexpr uint16_t kStoredVersion = 10;
constexpr uint16_t kDeflatedVersion = 20;
constexpr uint16_t kZip64Version = 45;
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;

// Text as zip judges it for the "text" bit: no control character that text does not hold
// (BannedFromText), and at least one character that it does (Textual).
bool BannedFromText(uint8_t c) { return c <= 6 || (c >= 14 && c <= 25) || (c >= 28 && c <= 31); }
bool Textual(uint8_t c) { return c == 9 || c == 10 || c == 13 || c >= 32; }

bool IsText(std::span<const uint8_t> contents) {
  return std::none_of(contents.begin(), contents.end(), BannedFromText) &&
         std::any_of(contents.begin(), contents.end(), Textual);
}

// Raw deflate data of the contents, by the thread's compressor; nullopt when it is no smaller
// than they are.
std::optional<std::vector<uint8_t>> Deflate(std::span<const uint8_t> contents) {
  libdeflate_compressor& compressor = ThreadCompressor();
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(&compressor, contents.size()));
  const size_t made = libdeflate_deflate_compress(&compressor, contents.data(), contents.size(),
                                                  out.data(), out.size());
  if (made == 0 || made >= contents.size()) return std::nullopt;
  out.resize(made);
  out.shrink_to_fit();
  return out;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Put(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A new member as it goes into the ZIP.
struct Prepared {
  const NewMember* member;
  std::optional<std::vector<uint8_t>> deflated;  // a whole member's, nullopt when stored
  std::span<const uint8_t> data;                 // what a whole member holds
  std::vector<uint8_t> contents;                 // a whole member's, read from its file
  ZipEntry digest;
  uint16_t method = kStored;
  uint64_t compressed = 0;  // the size of what the member holds
  bool text = false;
  std::vector<uint8_t> unicode_path;  // the extra field, or nothing
  uint64_t offset = 0;                // of its local header
  const ZipLimits* limits;
  bool zip64_sizes() const { return digest.size >= limits->field || compressed >= limits->field; }
  bool zip64_offset() const { return offset >= limits->field; }
  uint16_t version() const {
    if (zip64_sizes() || zip64_offset()) return kZip64Version;
    return method == kDeflated ? kDeflatedVersion : kStoredVersion;
  }
};

// The fields that the local header and the central record share, from the version needed
// to the CRC-32.
void PutCommonFields(std::vector<uint8_t>& out, const Prepared& p, uint16_t version) {
  Put(out, version, 2);
  Put(out, p.member->utf8_name ? kUtf8Flag : 0, 2);
  Put(out, p.method, 2);
  Put(out, p.member->dos_time, 2);
  Put(out, p.member->dos_date, 2);
  Put(out, p.digest.crc32, 4);
}

// The Info-ZIP Unicode path field of a name beyond ASCII: the name in UTF-8 (as the DOS
// code page reads it, unless it is marked as UTF-8 already). Readers that take unmarked
// names for UTF-8 then show a DOS name as the others do, and unzip, which reads the names
// of members made on MS-DOS in the code page even where they are marked, a UTF-8 one.
// Empty for a name of ASCII.
std::vector<uint8_t> UnicodePathField(const NewMember& member) {
  const std::string& name = member.name;
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
    return {};
  const std::string utf8 = member.utf8_name ? name : machine::Cp437ToUtf8(name);
  std::vector<uint8_t> field;
  Put(field, kUnicodePathExtraId, 2);
  Put(field, 5 + utf8.size(), 2);
  Put(field, 1, 1);  // its version
  Put(field, Digest(BytesOf(name)).crc32, 4);
  Put(field, BytesOf(utf8));
  return field;
}

// The local header, without the data behind it.
void PutLocalHeader(std::vector<uint8_t>& out, const Prepared& p) {
  std::vector<uint8_t> extra;
  if (p.zip64_sizes()) {
    // A local ZIP64 field holds both sizes.
    Put(extra, kZip64ExtraId, 2);
    Put(extra, 16, 2);
    Put(extra, p.digest.size, 8);
    Put(extra, p.compressed, 8);
  }
  Put(extra, p.unicode_path);
  Put(out, kLocalSignature, 4);
  // The version as the local header states it: its own ZIP64 field, never the place.
  const uint16_t version = p.zip64_sizes()         ? kZip64Version
                           : p.method == kDeflated ? kDeflatedVersion
                                                   : kStoredVersion;
  PutCommonFields(out, p, version);
  Put(out, p.zip64_sizes() ? kMax32 : p.compressed, 4);
  Put(out, p.zip64_sizes() ? kMax32 : p.digest.size, 4);
  Put(out, p.member->name.size(), 2);
  Put(out, extra.size(), 2);
  Put(out, BytesOf(p.member->name));
  Put(out, extra);
}

void PutCentralRecord(std::vector<uint8_t>& out, const Prepared& p) {
  // A field that does not fit stands in the ZIP64 field, in this order.
  std::vector<uint64_t> large;
  const uint64_t limit = p.limits->field;
  if (p.digest.size >= limit) large.push_back(p.digest.size);
  if (p.compressed >= limit) large.push_back(p.compressed);
  if (p.offset >= limit) large.push_back(p.offset);
  std::vector<uint8_t> extra;
  if (!large.empty()) {
    Put(extra, kZip64ExtraId, 2);
    Put(extra, 8 * large.size(), 2);
    for (const uint64_t value : large) Put(extra, value, 8);
  }
  Put(extra, p.unicode_path);
  Put(out, kEntrySignature, 4);
  Put(out, std::max(p.version(), kDeflatedVersion), 2);  // made by MS-DOS
  PutCommonFields(out, p, p.version());
  Put(out, p.compressed >= limit ? kMax32 : p.compressed, 4);
  Put(out, p.digest.size >= limit ? kMax32 : p.digest.size, 4);
  Put(out, p.member->name.size(), 2);
  Put(out, extra.size(), 2);
  Put(out, 0, 2);  // comment
  Put(out, 0, 2);  // disk
  Put(out, p.text ? 1 : 0, 2);
  Put(out, p.member->name.ends_with('/') ? 0x10 : 0, 4);  // DOS attributes: a directory
  Put(out, p.offset >= limit ? kMax32 : p.offset, 4);
  Put(out, BytesOf(p.member->name));
  Put(out, extra);
}

// The end records of a directory that ends at `directory_end`, where they begin.
void PutEnd(std::vector<uint8_t>& out, uint64_t count, uint64_t directory_offset,
            uint64_t directory_end, const std::vector<uint8_t>& comment, const ZipLimits& limits) {
  const uint64_t directory_size = directory_end - directory_offset;
  const bool large_count = count >= limits.count;
  const bool large_size = directory_size >= limits.field;
  const bool large_offset = directory_offset >= limits.field;
  if (large_count || large_size || large_offset) {
    const uint64_t zip64_end = directory_end;
    Put(out, kZip64EndSignature, 4);
    Put(out, 44, 8);  // what follows of the record
    Put(out, kZip64Version, 2);
    Put(out, kZip64Version, 2);
    Put(out, 0, 4);  // this disk
    Put(out, 0, 4);  // the directory's disk
    Put(out, count, 8);
    Put(out, count, 8);
    Put(out, directory_size, 8);
    Put(out, directory_offset, 8);
    Put(out, kZip64LocatorSignature, 4);
    Put(out, 0, 4);
    Put(out, zip64_end, 8);
    Put(out, 1, 4);  // disks
  }
  Put(out, kEndSignature, 4);
  Put(out, 0, 4);  // disks
  Put(out, large_count ? kMax16 : count, 2);
  Put(out, large_count ? kMax16 : count, 2);
  Put(out, large_size ? kMax32 : directory_size, 4);
  Put(out, large_offset ? kMax32 : directory_offset, 4);
  Put(out, comment.size(), 2);
  Put(out, comment);
}

}  // namespace

unsigned ZipThreadSetting() {
  const char* setting = std::getenv("VORT_ZIP_THREADS");
  char* end = nullptr;
  const unsigned long asked = setting ? std::strtoul(setting, &end, 10) : 0;
  if (setting && *setting && *end == 0 && asked > 0) return static_cast<unsigned>(asked);
  return Cores();
}

unsigned DeflateThreads(const std::vector<NewMember>& members, unsigned threads) {
  uint64_t bytes = 0;
  for (const NewMember& member : members) bytes += member.size();
  const uint64_t most = std::min<uint64_t>(
      {threads ? threads : ZipThreadSetting(), Cores(), members.size(), bytes / kBytesPerThread});
  return static_cast<unsigned>(std::max<uint64_t>(most, 1));
}

namespace {

// A member that cannot be made, and why.
struct Failure {
  std::string why;
};

void Check(std::optional<std::string> problem) {
  if (problem) throw Failure{*problem};
}

void Write(ByteSink& out, std::span<const uint8_t> bytes) { Check(out.Write(bytes)); }

// A member's file, open for reading its file_size bytes.
class MemberFile {
 public:
  explicit MemberFile(const NewMember& member)
      : member_(member),
        fd_(open(member.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        source_(fd_.get(), member.file_size) {
    if (!fd_.ok()) throw Failure{member.name + " cannot be read: " + machine::ErrorWords(errno)};
  }
  void Read(uint64_t at, std::span<uint8_t> into) const {
    if (auto problem = source_.Read(at, into)) throw Failure{member_.name + " " + *problem};
  }
  // All of the file's file_size bytes into `into`, which holds one more; fails when the file
  // holds more. A read that comes back short has met the end.
  void ReadWhole(std::vector<uint8_t>& into) const {
    const size_t size = static_cast<size_t>(member_.file_size);
    into.resize(size + 1);
    size_t got = 0;
    while (got < size) {
      const ssize_t n =
          pread(fd_.get(), into.data() + got, into.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Failure{member_.name + " cannot be read: " + machine::ErrorWords(errno)};
      if (n == 0) throw Failure{member_.name + " cannot be read: it got shorter"};
      got += static_cast<size_t>(n);
    }
    if (got > size) throw Failure{member_.name + " changed while it was read"};
    into.resize(size);
  }
  // Fails when the file holds more than its size.
  void CheckEnd() const {
    uint8_t more = 0;
    ssize_t n;
    while ((n = pread(fd_.get(), &more, 1, static_cast<off_t>(member_.file_size))) < 0 &&
           errno == EINTR) {
    }
    if (n != 0) throw Failure{member_.name + " changed while it was read"};
  }

 private:
  const NewMember& member_;
  machine::Descriptor fd_;
  FileSource source_;
};

// A small member, made whole by the thread that takes it.
void PrepareWhole(Prepared& p) {
  const NewMember& member = *p.member;
  std::span<const uint8_t> contents = member.contents;
  if (!member.file.empty()) {
    const MemberFile file(member);
    file.ReadWhole(p.contents);
    contents = p.contents;
  }
  p.digest = Digest(contents);
  p.text = IsText(contents);
  p.unicode_path = UnicodePathField(member);
  p.deflated = Deflate(contents);
  p.method = p.deflated ? kDeflated : kStored;
  p.data = p.deflated ? std::span<const uint8_t>(*p.deflated) : contents;
  p.compressed = p.data.size();
}

// One piece of a large member, deflated on its own.
struct Piece {
  std::vector<uint8_t> read;  // the piece itself
  std::vector<uint8_t> deflated;
  uint32_t crc = 0;
  bool banned = false;   // holds a byte that text does not
  bool textual = false;  // holds one that text does
};

void DeflatePiece(Piece& piece, bool last) {
  const std::span<const uint8_t> bytes = piece.read;
  auto deflated = DeflateStreamPiece(bytes, last);
  if (!deflated) throw Failure{"deflate made data that does not inflate to the member's bytes"};
  piece.deflated = std::move(*deflated);
  piece.crc = Crc32(bytes);
  piece.banned = std::any_of(bytes.begin(), bytes.end(), BannedFromText);
  piece.textual = std::any_of(bytes.begin(), bytes.end(), Textual);
  piece.read = {};
}

// The pieces of all the large members of a ZIP, in order, deflated on a few threads ahead of
// the writer, which takes them in that order: at most two for each thread stand deflated or
// deflating at once. The writer deflates the next piece itself where no thread has taken it.
// A member's file is opened when its first piece is taken, and closed once the writer is done
// with it and no piece of it is being read.
class PieceLine {
 public:
  // The large members, in order, and the threads to deflate on, the writer's among them.
  PieceLine(std::vector<const NewMember*> members, unsigned threads) : members_(members) {
    uint64_t total = 0;
    for (const NewMember* member : members_) {
      starts_.push_back(total);
      total += (member->file_size + kPieceSize - 1) / kPieceSize;
    }
    starts_.push_back(total);
    files_.resize(members_.size());
    const uint64_t workers = std::max<uint64_t>(1, std::min<uint64_t>({threads, Cores(), total}));
    slots_.resize(static_cast<size_t>(2 * workers));
    threads_.reserve(static_cast<size_t>(workers));  // a thread once started is never lost
    for (uint64_t t = 1; t < workers; ++t) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those there are deflate the pieces
      }
    }
  }
  PieceLine(const PieceLine&) = delete;
  PieceLine& operator=(const PieceLine&) = delete;
  ~PieceLine() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // The file of the member whose pieces come next; fails where it cannot be opened.
  std::shared_ptr<const MemberFile> File(size_t member) {
    std::unique_lock lock(mutex_);
    if (member >= opened_) Open(member);
    if (!files_[member]) std::rethrow_exception(open_failures_.at(member));
    return files_[member];
  }
  // Done with the member whose pieces came last: its file is closed once no piece of it is read.
  void Close(size_t member) {
    const std::lock_guard lock(mutex_);
    files_[member].reset();
  }
  // The next piece, deflated; throws what kept it from being made.
  Piece Next() {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[static_cast<size_t>(taken_out_ % slots_.size())];
    while (!slot.done) {
      if (next_ == taken_out_) {
        Make(next_++, lock);
      } else {
        changed_.wait(lock);
      }
    }
    Piece piece = std::move(slot.piece);
    const std::exception_ptr failure = slot.failure;
    slot = {};
    ++taken_out_;
    lock.unlock();
    changed_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return piece;
  }

 private:
  struct Slot {
    Piece piece;
    std::exception_ptr failure;
    bool done = false;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopped_ || next_ == starts_.back() || next_ < taken_out_ + slots_.size();
      });
      if (stopped_ || next_ == starts_.back()) return;
      Make(next_++, lock);
    }
  }

  // Opens the member's file, or notes why it cannot be; under the lock.
  void Open(size_t member) {
    try {
      files_[member] = std::make_shared<const MemberFile>(*members_[member]);
    } catch (...) {
      open_failures_[member] = std::current_exception();
    }
    opened_ = member + 1;
  }

  // Deflates piece `index` into its slot, without the lock while it reads and deflates.
  void Make(uint64_t index, std::unique_lock<std::mutex>& lock) {
    const size_t member = static_cast<size_t>(
        std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1);
    if (member >= opened_) Open(member);
    const std::shared_ptr<const MemberFile> file = files_[member];
    const std::exception_ptr open_failure = file ? nullptr : open_failures_.at(member);
    Slot& slot = slots_[static_cast<size_t>(index % slots_.size())];
    lock.unlock();
    Piece piece;
    std::exception_ptr failure = open_failure;
    if (!failure) {
      try {
        const uint64_t size = members_[member]->file_size;
        const uint64_t at = (index - starts_[member]) * kPieceSize;
        piece.read.resize(static_cast<size_t>(std::min(size, at + kPieceSize) - at));
        file->Read(at, piece.read);
        DeflatePiece(piece, index + 1 == starts_[member + 1]);
        piece.deflated.shrink_to_fit();  // it waits for the writer in no more than it holds
      } catch (...) {
        failure = std::current_exception();
      }
    }
    lock.lock();
    slot.piece = std::move(piece);
    slot.failure = failure;
    slot.done = true;
    changed_.notify_all();
  }

  const std::vector<const NewMember*> members_;
  std::vector<uint64_t> starts_;  // each member's first piece, then the end
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<const MemberFile>> files_;
  std::map<size_t, std::exception_ptr> open_failures_;
  size_t opened_ = 0;       // the members whose files were opened
  uint64_t next_ = 0;       // the first piece not yet taken
  uint64_t taken_out_ = 0;  // the first piece the writer has not taken
  std::vector<Slot> slots_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

// A large member from its file into the ZIP: its local header, then its data, deflated a piece
// at a time by the line, or stored where deflate does not make it smaller.
void WriteLarge(Prepared& p, size_t large, PieceLine& line, ByteSink& out) {
  const NewMember& member = *p.member;
  const std::shared_ptr<const MemberFile> opened = line.File(large);
  const MemberFile& file = *opened;
  const uint64_t size = member.file_size;
  p.digest.size = size;
  p.compressed = size;  // as large as it can be: the header's fields stay where they are
  p.method = kDeflated;
  p.unicode_path = UnicodePathField(member);
  p.offset = out.size();
  std::vector<uint8_t> header;
  PutLocalHeader(header, p);
  Write(out, header);
  const uint64_t data_at = out.size();
  const uint64_t pieces = (size + kPieceSize - 1) / kPieceSize;
  uint32_t crc = 0;
  bool banned = false, textual = false;
  uint64_t deflated = 0;
  for (uint64_t i = 0; i < pieces; ++i) {
    const Piece piece = line.Next();
    const uint64_t length = std::min(size - i * kPieceSize, kPieceSize);
    crc = static_cast<uint32_t>(crc32_combine64(crc, piece.crc, static_cast<z_off64_t>(length)));
    banned = banned || piece.banned;
    textual = textual || piece.textual;
    deflated += piece.deflated.size();
    if (deflated < size) Write(out, piece.deflated);
  }
  file.CheckEnd();
  p.digest.crc32 = crc;
  p.text = !banned && textual;
  if (deflated >= size) {
    // Stored after all: the file's bytes again, in place of what deflate made.
    Check(out.CutTo(data_at));
    p.method = kStored;
    p.compressed = size;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kPieceSize)));
    for (uint64_t at = 0; at < size; at += bytes.size()) {
      const std::span<uint8_t> piece(
          bytes.data(), static_cast<size_t>(std::min<uint64_t>(bytes.size(), size - at)));
      file.Read(at, piece);
      Write(out, piece);
    }
  } else {
    p.compressed = deflated;
  }
  line.Close(large);
  header.clear();
  PutLocalHeader(header, p);
  Check(out.Overwrite(p.offset, header));
}

// `count` bytes of the older ZIP from `at`, as they are, into the ZIP; their CRC-32.
uint32_t CopyOlder(const ByteSource& older, uint64_t at, uint64_t count, ByteSink& out) {
  uint32_t crc = 0;
  // Copied by the file system, the bytes are read for their CRC-32 on their own, on a
  // thread of its own while they are copied where one can be had.
  std::optional<std::string> copy_problem;
  std::optional<uint32_t> read;
  std::string why;
  std::thread reading;
  if (older.descriptor() >= 0 && count >= kPieceSize) {
    try {
      reading = std::thread([&] { read = SourceCrc32(older, at, count, why); });
    } catch (const std::system_error&) {
    }
  }
  const bool started = reading.joinable();
  const bool copied = out.CopyFrom(older, at, count, copy_problem);
  if (started) reading.join();
  if (copied) {
    Check(copy_problem);
    if (!started) read = SourceCrc32(older, at, count, why);
    if (!read) throw Failure{"the older ZIP " + why};
    return *read;
  }
  SourceReader reader(older, at, count);
  for (std::span<const uint8_t> piece;;) {
    if (auto problem = reader.Next(piece)) throw Failure{"the older ZIP " + *problem};
    if (piece.empty()) return crc;
    crc = Crc32(piece, crc);
    Write(out, piece);
  }
}

}  // namespace

std::optional<ZipWritten> WriteZip(const ByteSource* older, const ZipDirectory& older_directory,
                                   const std::vector<NewMember>& members, ByteSink& out,
                                   std::string& why, const ZipLimits& limits,
                                   unsigned threads) try {
  ZipWritten written;
  if (older != nullptr)
    written.older_records_crc = CopyOlder(*older, 0, older_directory.offset, out);
  threads = ThreadsThatFit(threads ? threads : ZipThreadSetting());
  std::vector<Prepared> prepared(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    prepared[i].member = &members[i];
    prepared[i].limits = &limits;
  }
  auto large = [&](size_t i) {
    return !members[i].file.empty() && members[i].size() > kWholeMember;
  };
  std::vector<const NewMember*> large_members;
  for (size_t i = 0; i < members.size(); ++i)
    if (large(i)) large_members.push_back(&members[i]);
  std::optional<PieceLine> line;
  if (!large_members.empty()) line.emplace(large_members, threads);
  size_t large_written = 0;
  for (size_t next = 0; next < members.size();) {
    if (large(next)) {
      WriteLarge(prepared[next], large_written++, *line, out);
      ++next;
      continue;
    }
    // Small members, as many as fit into the batch's bytes, each made on its own by
    // whichever thread takes it: the bytes are the same whatever the number of threads.
    // The largest are taken first, so that none is left to deflate alone at the end.
    size_t end = next;
    uint64_t bytes = 0;
    std::vector<NewMember> batch;
    while (
        end < members.size() && !large(end) &&
        (end == next || bytes + members[end].size() <= kBatchBytes || members[end].file.empty())) {
      bytes += members[end].size();
      batch.push_back(members[end]);
      ++end;
    }
    std::vector<size_t> largest_first(end - next);
    for (size_t i = 0; i < largest_first.size(); ++i) largest_first[i] = next + i;
    std::stable_sort(largest_first.begin(), largest_first.end(),
                     [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
    RunTasks(largest_first.size(), DeflateThreads(batch, threads),
             [&](size_t task) { PrepareWhole(prepared[largest_first[task]]); });
    for (size_t i = next; i < end; ++i) {
      Prepared& p = prepared[i];
      p.offset = out.size();
      std::vector<uint8_t> header;
      PutLocalHeader(header, p);
      Write(out, header);
      Write(out, p.data);
      p.deflated.reset();
      p.contents = {};
      p.data = {};
    }
    next = end;
  }
  const uint64_t directory_offset = out.size();
  if (older != nullptr)
    written.older_directory_crc =
        CopyOlder(*older, older_directory.offset, older_directory.size, out);
  for (const Prepared& p : prepared) {
    std::vector<uint8_t> record;
    PutCentralRecord(record, p);
    Write(out, record);
    ZipEntry entry = p.digest;
    entry.name = p.member->name;
    entry.method = p.method;
    entry.compressed_size = p.compressed;
    entry.local_offset = p.offset;
    entry.flags = p.member->utf8_name ? kUtf8Flag : 0;
    written.members.push_back(std::move(entry));
  }
  std::vector<uint8_t> end;
  PutEnd(end, older_directory.entries.size() + prepared.size(), directory_offset, out.size(),
         older_directory.comment, limits);
  Write(out, end);
  Check(out.Flush());
  return written;
} catch (const std::bad_alloc&) {
  why = "not enough memory";
  return std::nullopt;
} catch (const Failure& failure) {
  why = failure.why;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> BuildZip(std::span<const uint8_t> older,
                                             const ZipDirectory& older_directory,
                                             const std::vector<NewMember>& members,
                                             std::string& why, const ZipLimits& limits,
                                             unsigned threads) try {
  std::vector<uint8_t> bytes;
  uint64_t total = older.size();
  for (const NewMember& member : members)
    total += 30 + 46 + 2 * (member.name.size() + 28) + member.size();
  bytes.reserve(total + 98);
  VectorSink out(bytes);
  const SpanSource source(older);
  if (!WriteZip(older.empty() ? nullptr : &source, older_directory, members, out, why, limits,
                threads))
    return std::nullopt;
  return bytes;
} catch (const std::bad_alloc&) {
  why = "not enough memory";
  return std::nullopt;
}

}  // namespace tools
