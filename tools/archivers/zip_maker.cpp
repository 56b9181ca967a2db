#include "tools/archivers/zip_maker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "machine/host/file_replacement.h"
#include "machine/host/host_entry.h"
#include "machine/host/host_file.h"
#include "machine/host/plain_file.h"
#include "machine/names/dos_name.h"
#include "machine/names/dos_stamp.h"
#include "tools/archivers/zip_building.h"
#include "tools/archivers/zip_check.h"
#include "tools/archivers/zip_directory.h"
#include "tools/archivers/zip_io.h"

namespace tools {
namespace {

using machine::Descriptor;
using machine::ErrorWords;
using machine::FileReplacement;

// A ZIP that someone else creates while this one is built is read again, this often.
constexpr int kAttempts = 3;
// A new ZIP up to this size is tested from memory.
constexpr uint64_t kReadWhole = uint64_t{1} << 20;

struct Input {
  const ZipInput* file;
  uint64_t size = 0;
  machine::PackedDateTime stamp{};
};

std::optional<std::string> ReadInput(const ZipInput& file, Input& input) {
  input.file = &file;
  if (file.looked) {
    input.size = file.looked->size;
    input.stamp = file.looked->stamp;
    return std::nullopt;
  }
  // Read when it is put in the ZIP; here only its size and date.
  struct stat st = {};
  if (stat(file.host_path.c_str(), &st) != 0)
    return file.dos_path + " cannot be read: " + ErrorWords(errno);
  if (file.directory && !S_ISDIR(st.st_mode))
    return file.dos_path + " cannot be read: " + ErrorWords(ENOTDIR);
  if (!file.directory && S_ISDIR(st.st_mode)) return file.dos_path + " is a directory";
  if (!file.directory && !S_ISREG(st.st_mode)) return file.dos_path + " is not a file";
  if (!file.directory) input.size = static_cast<uint64_t>(st.st_size);
  // The words that the file was given, else its host time, an odd second going up to the
  // next even one as zip takes it.
  input.stamp =
      machine::GivenDosStamp(st).value_or(machine::PackHostTime(st.st_mtime + (st.st_mtime & 1)));
  return std::nullopt;
}

bool SameContent(const ZipEntry& a, const ZipEntry& b) {
  return a.crc32 == b.crc32 && a.size == b.size;
}

// Whether the ZIP holds exactly the members of the old ZIP and the added ones, each with
// its name, CRC-32 and size: nothing that was given may be missing from what was made.
std::optional<std::string> Lacks(const ByteSource& made_bytes, const std::vector<ZipEntry>& old,
                                 const std::vector<ZipEntry>& added) {
  const auto made = ReadZipDirectory(made_bytes);
  if (!made) return "has no ZIP directory that can be read";
  std::multimap<std::string, const ZipEntry*> by_name;
  for (const ZipEntry& entry : made->entries) by_name.emplace(entry.name, &entry);
  auto take = [&](const std::string& name, const ZipEntry& wanted) {
    auto [from, to] = by_name.equal_range(name);
    for (auto it = from; it != to; ++it) {
      if (SameContent(*it->second, wanted)) {
        by_name.erase(it);
        return true;
      }
    }
    return false;
  };
  for (const ZipEntry& entry : old)
    if (!take(entry.name, entry)) return "lacks " + entry.name + " of the old one";
  for (const ZipEntry& entry : added)
    if (!take(entry.name, entry)) return "lacks " + entry.name;
  if (!by_name.empty()) return "holds " + by_name.begin()->first + ", which it was not given";
  return std::nullopt;
}

// Whether the input's file holds exactly what the ZIP's member does.
bool InputHeld(const ByteSource& zip, const ZipEntry& entry, const Input& input) {
  if (input.file->directory) return MemberHolds(zip, entry, SpanSource({}));
  const Descriptor fd(open(input.file->host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return fd.ok() && MemberHolds(zip, entry, FileSource(fd.get()));
}

// Whether the bytes are UTF-8 with at least one character beyond ASCII: no stray, overlong
// or surrogate sequences, nothing past U+10FFFF.
bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyond = false;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF5 || lead == 0xC0 || lead == 0xC1 || text.size() - at < length)
      return false;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<uint8_t>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    beyond = true;
    at += length;
  }
  return beyond;
}

// A member's name is its DOS name, in the DOS code page, unless the archive gave its file
// or one of its directories a long name (one that is not the DOS name): such a name in UTF-8
// is marked as UTF-8. The member's path, from its last component up, stands against the
// DOS path's.
bool IsLongUtf8Name(const ZipInput& file) {
  std::string_view member = file.member;
  std::string_view dos_path = file.dos_path;
  if (member.ends_with('/')) member.remove_suffix(1);
  if (dos_path.ends_with('\\')) dos_path.remove_suffix(1);
  bool long_name = false;
  while (!member.empty() && !long_name) {
    const size_t slash = member.find_last_of('/');
    const size_t backslash = dos_path.find_last_of("\\:");
    const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dos_name_at = backslash == std::string_view::npos ? 0 : backslash + 1;
    long_name = member.substr(name_at) != dos_path.substr(dos_name_at);
    member = member.substr(0, name_at == 0 ? 0 : slash);
    dos_path = dos_path.substr(0, dos_name_at == 0 ? 0 : backslash);
  }
  return long_name && IsUtf8BeyondAscii(file.member);
}

enum class Step { kDone, kAgain, kFailed };

// One attempt of the job up to the ZIP in its place. kAgain: another program made the ZIP
// in the meantime.
Step PutInZip(const ZipJob& job, const std::vector<Input>& inputs, int& status,
              std::vector<std::string>& problems) {
  auto fail = [&](std::string problem, int code = zip_exit::kFailed) {
    problems.push_back(std::move(problem));
    status = code;
    return Step::kFailed;
  };
  FileReplacement file(job.zip);
  if (auto problem = file.Open(FileReplacement::Contents::kLeft))
    return fail(job.dos_name + " " + *problem);
  const uint64_t old_size = file.exists() ? static_cast<uint64_t>(file.found().st_size) : 0;
  const FileSource old_bytes(file.old_descriptor(), old_size);
  ZipDirectory older;
  // A file of no bytes holds no members: a ZIP whose data a power cut took, say.
  if (old_size > 0) {
    auto directory = ReadZipDirectory(old_bytes);
    if (!directory) return fail(job.dos_name + " is not a ZIP file that can be read");
    older = std::move(*directory);
  }
  const std::vector<ZipEntry>& old = older.entries;
  // DOS names know no case: an older member of the same name in other letters is the same
  // member.
  std::multimap<std::string, const ZipEntry*> held;
  for (const ZipEntry& entry : old) held.emplace(machine::UpperCase(entry.name), &entry);
  std::vector<const Input*> added;
  for (const Input& input : inputs) {
    auto [from, to] = held.equal_range(machine::UpperCase(input.file->member));
    if (from == to) {
      added.push_back(&input);
      continue;
    }
    // The same member only with the same bytes: a CRC-32 and a size may agree by chance.
    bool same = false;
    for (auto it = from; it != to && !same; ++it) same = InputHeld(old_bytes, *it->second, input);
    if (!same && Undecodable(*from->second))
      return fail(job.dos_name + " already holds a " + from->second->name +
                      " that cannot be compared with the new one: " + *Undecodable(*from->second),
                  zip_exit::kConflict);
    if (!same)
      return fail(job.dos_name + " already holds a " + from->second->name + " of other content",
                  zip_exit::kConflict);
  }
  if (added.empty()) return Step::kDone;
  // DOS writes no read-only file: the ZIP stays as it is.
  if (file.exists() && machine::IsReadOnly(file.found()))
    return fail(job.dos_name + " is read-only");

  std::vector<NewMember> members;
  for (const Input* input : added) {
    NewMember member = {input->file->member,
                        IsLongUtf8Name(*input->file),
                        {},
                        input->stamp.date,
                        input->stamp.time};
    if (!input->file->directory) {
      member.file = input->file->host_path;
      member.file_size = input->size;
    }
    members.push_back(std::move(member));
  }
  if (auto problem = file.Begin()) return fail("the new " + job.dos_name + " " + *problem);
  std::string why;
  std::optional<ZipWritten> written;
  {
    FileSink sink(file.new_descriptor());
    written = WriteZip(old_size > 0 ? &old_bytes : nullptr, older, members, sink, why);
    if (sink.failure()) return fail("the new " + job.dos_name + " " + *sink.failure());
  }
  if (!written) return fail(job.dos_name + " cannot be built: " + why);
  if (auto problem = file.Finish()) return fail("the new " + job.dos_name + " " + *problem);
  // What now stands in the new file is tested, not what was meant to be written; a small
  // one is read once for all of its tests.
  const FileSource made_file(file.new_descriptor());
  std::vector<uint8_t> made_bytes;
  if (made_file.size() <= kReadWhole) {
    made_bytes.resize(made_file.size());
    if (made_file.Read(0, made_bytes)) made_bytes.clear();
  }
  const SpanSource made_span(made_bytes);
  const bool in_memory = made_bytes.size() == made_file.size() && !made_bytes.empty();
  const ByteSource& made = in_memory ? static_cast<const ByteSource&>(made_span) : made_file;
  const OlderRecords records = {older.offset, older.size, old.size(), written->older_records_crc,
                                written->older_directory_crc};
  if (const auto fault = ZipFault(made, old_size > 0 ? &records : nullptr))
    return fail("the new " + job.dos_name + " fails its test: " + *fault);
  if (const auto lack = Lacks(made, old, written->members))
    return fail("the new " + job.dos_name + " " + *lack);
  // A date given to the older ZIP meanwhile changes nothing, while its bytes are those
  // that were copied and read.
  const uint64_t copied = older.offset + older.size;
  const auto rest_crc = SourceCrc32(old_bytes, copied, old_size - copied, why);
  file.SameBytesBy([&](int fd) {
    const FileSource now(fd, old_size);
    return rest_crc && SourceCrc32(now, 0, older.offset, why) == written->older_records_crc &&
           SourceCrc32(now, older.offset, older.size, why) == written->older_directory_crc &&
           SourceCrc32(now, copied, old_size - copied, why) == rest_crc;
  });
  switch (file.Place(why)) {
    case FileReplacement::Placed::kDone:
      return Step::kDone;
    case FileReplacement::Placed::kTaken:
      return Step::kAgain;
    case FileReplacement::Placed::kFailed:
      break;
  }
  return fail(job.dos_name + " " + why);
}

}  // namespace

int MakeZip(const ZipJob& job, std::vector<std::string>& problems) {
  if (job.inputs.empty()) {
    problems.push_back("no files to put in " + job.dos_name);
    return zip_exit::kNothingToDo;
  }
  std::vector<Input> inputs(job.inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (auto problem = ReadInput(job.inputs[i], inputs[i])) {
      problems.push_back(*problem);
      return zip_exit::kFailed;
    }
  }
  int status = zip_exit::kDone;
  Step step = Step::kAgain;
  for (int attempt = 0; attempt < kAttempts && step == Step::kAgain; ++attempt)
    step = PutInZip(job, inputs, status, problems);
  if (step == Step::kFailed) return status;
  if (step == Step::kAgain) {
    problems.push_back(job.dos_name + " is being made by other programs at the same time");
    return zip_exit::kFailed;
  }

  if (job.move) {
    for (const ZipInput& input : job.inputs) {
      if (!input.directory && unlink(input.host_path.c_str()) != 0) {
        problems.push_back(input.dos_path + " is in " + job.dos_name +
                           ", but cannot be removed: " + ErrorWords(errno));
        return zip_exit::kFailed;
      }
    }
    // A directory that still holds something keeps it.
    for (const std::filesystem::path& directory : job.directories) {
      if (rmdir(directory.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
        problems.push_back(directory.filename().string() + " is emptied into " + job.dos_name +
                           ", but cannot be removed: " + ErrorWords(errno));
        return zip_exit::kFailed;
      }
    }
  }
  return zip_exit::kDone;
}

}  // namespace tools
