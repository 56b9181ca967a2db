/*
 * Checks from the DOS command line that a ZIP holds an archive's members. ChkzipMain splits the
 * command tail, picks the reader by the unpacker's name and turns the outcome of Check into a
 * message and an exit code. Check opens the archive before it looks for an unpack record, since
 * the record is sought by the identity of the opened file. With a record it compares the members
 * listed there; without one it has the archive decoded.
 */
#include "tools/archivers/chkzip_main.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "machine/host/plain_file.h"
#include "machine/machine.h"
#include "tools/archivers/archive_file.h"
#include "tools/archivers/archive_in_zip.h"
#include "tools/archivers/dos_arguments.h"
#include "tools/archivers/unpack_record.h"
#include "tools/archivers/unpacker_main.h"
#include "tools/archivers/zip_directory.h"
#include "tools/archivers/zip_io.h"
#include "tools/program_output.h"

namespace tools {
namespace {

// The DOS path of the ZIP: its name in the archive's directory.
std::string ZipBeside(const std::string& archive, const std::string& zip_name) {
  // The cut keeps the separator: C:\DL\X.ARC with X.ZIP gives C:\DL\X.ZIP, and C:X.ARC gives
  // C:X.ZIP. An archive name without a separator leaves the ZIP's name bare.
  const size_t cut = archive.find_last_of("\\/:");
  return (cut == std::string::npos ? "" : archive.substr(0, cut + 1)) + zip_name;
}

// nullopt when the ZIP holds the archive; else why not.
std::optional<std::string> Check(machine::Machine& machine, ArchiveReader reader,
                                 const std::string& archive, const std::string& zip) {
  std::string why;
  auto archive_host = ExistingHostFile(machine, archive, why);
  if (!archive_host) return why;
  auto zip_host = ExistingHostFile(machine, zip, why);
  if (!zip_host) return why;
  ArchiveFile archive_file;
  if (auto problem = archive_file.Open(archive_host->path, archive_host->opened.get()))
    return archive + " " + *problem;
  // What this process's unpacker found in exactly this file, else the archive is decoded.
  const auto unpacked = TakeUnpackRecord(archive_file.opened(), reader);
  // Of the ZIP, only its directory is read.
  machine::OpenedEntry* opened_zip = zip_host->opened.get();
  // A descriptor that came with the lookup is moved out and used, so the ZIP is not opened twice;
  // its recorded `st` still supplies the size below. Otherwise O_NONBLOCK keeps the open from
  // waiting on a pipe that has no writer.
  const machine::Descriptor zip_file =
      opened_zip
          ? std::move(opened_zip->fd)
          : machine::Descriptor(open(zip_host->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!zip_file.ok()) return zip + " cannot be read: " + machine::ErrorWords(errno);
  const auto directory = ReadZipDirectory(
      opened_zip ? FileSource(zip_file.get(), static_cast<uint64_t>(opened_zip->st.st_size))
                 : FileSource(zip_file.get()));
  if (!directory) return zip + " is not a ZIP file that can be read";
  if (unpacked) return MembersMissingFromZip(unpacked->members, directory->entries, zip);
  // Decoding comes last, so a ZIP that is absent or unreadable is reported without that work.
  return ArchiveMissingFromZip(reader, archive_file, archive, directory->entries, zip);
}

}  // namespace

int ChkzipMain() {
  machine::Machine& machine = machine::Dos();
  const std::vector<std::string> words = TailWords(machine);
  // A wrong word count gives nullptr as well, so one test covers both errors, and words[0] is read
  // only when it exists.
  const ArchiveReader reader = words.size() == 3 ? ReaderOfUnpacker(words[0]) : nullptr;
  if (reader == nullptr) {
    ErrorLine("CHKZIP: usage: CHKZIP PKUNPAK|PAK|ZOO|MDCD archive zipname");
    return 2;
  }
  const std::string& archive = words[1];
  if (const auto problem = Check(machine, reader, archive, ZipBeside(archive, words[2]))) {
    ErrorLine(archive + ": " + *problem);
    return 1;
  }
  return 0;
}

}  // namespace tools
