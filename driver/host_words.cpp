#include "driver/host_words.h"

#include <array>
#include <string_view>

namespace driver {
namespace {

constexpr std::string_view kUsage = R"(Usage: vort [SPECIFICATION]...
       vort --help | -h | /?
       vort --version

Converts the old DOS archives (.ARC, .PAK, .ZOO and .MD) that the specifications find
into ZIP files, in place. Each archive is unpacked into a work directory and packed into
a .ZIP of the same name beside it; the ZIP gets the archive's date and time, and the
archive is deleted once its ZIP holds all of it. Without a specification vort converts
every archive of the current directory (*.*).

A specification is a DOS file specification: a drive, directories separated by "\" or
"/", and a name with the DOS wildcards * and ?, which vort matches itself; quote it, so
that the shell leaves wildcards and backslashes to vort. A word that names an existing
file or directory as the shell gives it (a host path, relative or absolute, with blanks
and in any case) is that file under its DOS name, or the archives in that directory; one
on no drive gets a drive of its own, which the run's first line names. Words beyond the
126 characters of a DOS command line reach vort through CMDLINE.

Settings (environment variables):
  VORT        the DOS directory that holds vort's work directory TMP$DRU and its log
              VORT_BAD.LOG, for example D:\TEMP, or an existing host directory by its
              absolute path; unset: the root of the current drive. One run at a time
              uses a work directory.
  DOS_DRIVES  drive letters and the host directories they stand for, for example
              C=/home/me/bbs;D=/tmp (D:ro=/mnt/cd is write-protected); unset: C: is the
              directory vort starts in. A drive that the run uses must exist.
  COMSPEC     the command interpreter that runs the archivers, as a DOS path; unset:
              vort's own.

An archive that cannot be converted stays as it was, and a line naming it is appended to
VORT_BAD.LOG. Exit status: 0 after a run, 2 when a run refuses to start, 130 after Ctrl-C.

Example:
  cd ~/bbs/files && vort '*.ARC' 'OLD\*.ZOO' 'D:\DL\*.PAK'
)";

constexpr std::array<std::string_view, 3> kHelpWords = {"--help", "-h", "/?"};

}  // namespace

std::optional<std::string> AnswerToHostWords(int argc, const char* const* argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  for (std::string_view help : kHelpWords)
    if (word == help) return std::string(kUsage);
  if (word == "--version") return "vort " VORT_VERSION "\n";
  return std::nullopt;
}

}  // namespace driver
