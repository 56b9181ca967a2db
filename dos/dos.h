// The DOS service routines: directory search, drives and directories, file services, files
// kept while commands run, and the packed date and time words. Every argument is passed by
// reference and results come back through out-parameters; a text that a routine fills is
// overwritten in place from its first byte and never lengthened. Path texts end with a NUL
// that the caller appends. Integers are 16-bit; truth values are -1 and 0. No routine prints
// or stops the program of its own accord; a critical error goes to the program's INT 24h
// handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// --- Directory search, over one private 43-byte search area ----------------------------
// Result 0 when an entry stands in the search area, else the MS-DOS error code (2, 3, 18);
// -1 for an empty specification, which searches nothing.
void FindFirst(const std::string& spec, const int16_t& attributes, int16_t& result);
void FindNext(int16_t& result);
void FoundAttribute(int16_t& attributes);
// Writes the found name over the start of a text of at least 12 bytes; -1 for a shorter
// text, which stays as it is.
void FoundName(std::string& name, int16_t& length);
void FoundSize(int16_t& low, int16_t& high);
void FoundSizeLong(int32_t& size);
void FoundTime(int16_t& hour, int16_t& minute, int16_t& second);
void FoundDate(int16_t& month, int16_t& day, int16_t& year);

// --- Listing a directory, beside the search in progress -----------------------------------
struct DirectoryEntry {
  std::string name;
  int16_t attributes;
};
// Every entry that the specification finds with the attribute mask, "." and ".." left out;
// result 0 (also when there is none), else the MS-DOS error code (3 for a missing path).
void ListEntries(const std::string& spec, const int16_t& attributes,
                 std::vector<DirectoryEntry>& entries, int16_t& result);

// --- Drives and directories --------------------------------------------------------------
// The current drive's letter over the first byte of the text.
void GetDrive(std::string& drive);
// Selects the drive whose letter (either case) is the text's first byte.
void SetDrive(const std::string& drive);
// The current directory of the current drive (no drive, no leading backslash) and a NUL
// over the start of a text of at least 64 bytes; the length of the path, at most 63.
void GetCurrentDir(std::string& dir, int16_t& length);
// The canonical form of an existing entry's path ("C:\DL\OLD.ARC") over the start of a
// text of at least 128 bytes, with its length; result 0, else the MS-DOS error code.
void TrueName(const std::string& path, std::string& canonical, int16_t& length, int16_t& result);
// The host path of an existing entry (not of MS-DOS), for messages to a user of the host:
// result 0 and the path, which replaces the whole text, else 3 and the empty text.
void HostPathOf(const std::string& path, std::string& host, int16_t& result);
// Holds the directory for this program until it ends, against every other program that
// asks for it (a host lock, not of MS-DOS): result 0 when held, 3 when there is no such
// directory, 32 when another program holds it.
void HoldDirectory(const std::string& path, int16_t& result);
// Failure flag 0 when done, 1 when not.
void MakeDir(const std::string& path, int16_t& failed);
void RemoveDir(const std::string& path, int16_t& failed);

// --- File services -----------------------------------------------------------------------
// -1 when the file can be opened for reading (deny none from MS-DOS 3 on), else 0.
void FileExists(const std::string& path, int16_t& exists);
// 0 when done, else the MS-DOS error code (2, 3, 5; 17 for a rename across drives).
void DeleteFile(const std::string& path, int16_t& result);
void RenameFile(const std::string& old_path, const std::string& new_path, int16_t& result);
// The file's first bytes over the start of the text, as many as the text holds or the file
// has, opened for reading (deny none from MS-DOS 3 on): result 0 and how many were read,
// else the MS-DOS error code and 0.
void ReadFileStart(const std::string& path, std::string& bytes, int16_t& count, int16_t& result);
// As ReadFileStart, with the one opening of the file giving its date and time too, as
// GetFileDate and GetFileTime give them (-1 in the month and the hour when it cannot be
// opened).
void ReadFileStartAndDate(const std::string& path, std::string& bytes, int16_t& count,
                          int16_t& result, int16_t& month, int16_t& day, int16_t& year,
                          int16_t& hour, int16_t& minute, int16_t& second);
// The file's date or time; -1 in the month or the hour alone when it cannot be opened.
void GetFileDate(const std::string& path, int16_t& month, int16_t& day, int16_t& year);
void GetFileTime(const std::string& path, int16_t& hour, int16_t& minute, int16_t& second);
// Gives the file that date and time; when it cannot be opened for writing the month turns
// to -1, and on success nothing is written.
void SetFileDateTime(const std::string& path, int16_t& month, const int16_t& day,
                     const int16_t& year, const int16_t& hour, const int16_t& minute,
                     const int16_t& second);

// --- Keeping what a path names while commands run (not of MS-DOS) ------------------------
// Keeps what the path names as it stands now, a plain file (held open by the machine: no
// copy and no name, so nothing of it outlives the program) or nothing, until it is
// released: result 0 and the keep's number; else the MS-DOS error code (3 when there is no
// such directory, 5 when the entry is no plain file or cannot be read).
void KeepFile(const std::string& path, int16_t& keep, int16_t& result);
// As KeepFile, and when it fails, the reason, a phrase that follows the file's name ("is a
// link that leads out of the drive"), over the start of a text of at least 128 bytes, with
// its length.
void KeepFile(const std::string& path, int16_t& keep, std::string& why, int16_t& length,
              int16_t& result);
// Brings the path back to what was kept where the commands that ran since changed it (the
// kept file put back whole with its mode and date, or a file that took a path that named
// nothing removed): result 0 when nothing of theirs stands in its way any longer, also when
// what stands there is another writer's, which is left alone (with a program of the host
// among the commands, nothing counts as another writer's). 5 when it cannot be brought
// back: the reason, a phrase that follows the file's name ("was rewritten in place"), over
// the start of a text of at least 128 bytes, with its length.
void PutBackKeptFile(const int16_t& keep, std::string& why, int16_t& length, int16_t& result);
void ReleaseKeptFile(const int16_t& keep);
// Whether the path still names the kept file as it was at the keep (unwritten, not renamed,
// not linked): result 0 when it does, 2 when it names nothing, 5 when it names another file
// or the file changed, with the reason ("was replaced by another file") as for
// PutBackKeptFile.
void KeptFileStands(const int16_t& keep, std::string& why, int16_t& length, int16_t& result);
// Deletes the kept file where the path still names it as it was; a read-only file stays
// (5, "is read-only"); otherwise as KeptFileStands.
void DeleteKeptFile(const int16_t& keep, std::string& why, int16_t& length, int16_t& result);

// --- Bringing files onto the disk (not of MS-DOS) -----------------------------------------
// Brings each file's data and its directory entry onto the disk, with the disk's cost
// shared among them all; for each path 0, or the MS-DOS error code.
void CommitFiles(const std::vector<std::string>& paths, std::vector<int16_t>& results);

// --- Packed date and time words ----------------------------------------------------------
// Date word: bits 15-9 year - 1980, 8-5 month, 4-0 day. Time word: bits 15-11 hour, 10-5
// minute, 4-0 second / 2. No range is tested.
void UnpackDate(const uint16_t& date, int16_t& month, int16_t& day, int16_t& year);
void UnpackTime(const uint16_t& time, int16_t& hour, int16_t& minute, int16_t& second);
// A year below 1980 counts from 1900 (89 is 1989). A value too wide for its field keeps
// only the field's low bits (a month of -1 becomes 15).
void PackDateTime(const int16_t& month, const int16_t& day, const int16_t& year,
                  const int16_t& hour, const int16_t& minute, const int16_t& second, uint16_t& date,
                  uint16_t& time);

}  // namespace dos
