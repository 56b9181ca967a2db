/*
 * Sorts the words of the command line into options, plain words and at most one text to print. One
 * pass notes what it meets and leaves the question of --help or --version beside other words to
 * the end, since the clash may come in either order. A caller must look at the refusal and the
 * answer before it uses the options and words, which are filled in as the pass goes and keep what
 * came before a refusal.
 */
#include "driver/host_words.h"

#include <array>

namespace driver {
namespace {

// Printed as it stands. The comparisons in ReadHostWords do not read it, so an option added or
// renamed there has to be changed here too.
constexpr std::string_view kUsage = R"(Usage: vort [OPTION]... [SPECIFICATION]...
       vort --help | -h | /?
       vort --version

Converts the old DOS archives (.ARC, .PAK, .ZOO and .MD) that the specifications find
into ZIP files, in place. Each archive is unpacked into a work directory and packed into
a .ZIP of the same name beside it; the ZIP gets the archive's date and time, and the
archive is deleted once its ZIP holds all of it. Without a specification vort converts
every archive of the current directory (*.*). Subdirectories are searched only with -r.

Options (anywhere among the specifications; "--" ends them):
  -n, --dry-run    list each archive that a run would convert: its host path, its DOS
                   name and its ZIP, new or added to; nothing is touched or started
  -r, --recursive  search every subdirectory too, never the work directory; one too deep
                   for a DOS path is named on standard error and passed over
  -h, --help       this text
      --version    the version

A specification is a DOS file specification: a drive, directories separated by "\" or
"/", and a name with the DOS wildcards * and ?, which vort matches itself; quote it, so
that the shell leaves wildcards and backslashes to vort. A word that names an existing
file or directory as the shell gives it (a host path, relative or absolute, with blanks
and in any case) is that file under its DOS name, or the archives in that directory; one
on no drive gets a drive of its own, which the run's first line names. Words beyond the
126 characters of a DOS command line reach vort through CMDLINE. vort sees DOS names: a
host name that is no 8.3 upper-case name appears under a short alias (DANCIN~1.MOD), and
a specification matches names and aliases as DOS does (*.ARC finds old.arc).

Settings (environment variables):
  VORT        the DOS directory that holds vort's work directory TMP$DRU and its log
              VORT_BAD.LOG, or an existing host directory by its absolute path; unset:
              the root of the current drive. One run at a time uses a work directory.
                                    Example: VORT='D:\TEMP' or VORT=$HOME/work
  DOS_DRIVES  drive letters and the host directories they stand for (D:ro= is
              write-protected); unset: C: is the directory vort starts in. A drive that
              the run uses must exist.
                                    Example: DOS_DRIVES='C=/home/me/bbs;D=/tmp'
  COMSPEC     the command interpreter that runs the archivers, as a DOS path; unset:
              vort's own.                              Example: COMSPEC='C:\BIN\SH.COM'
  VORT_ZIP_THREADS  the threads on which PKZIP deflates; unset: one a core.
                                                       Example: VORT_ZIP_THREADS=4

An archive that cannot be converted stays as it was, and a line naming it is appended to
VORT_BAD.LOG; the run's last line on standard error says how many and where the log is.
Exit status: 0 when the run converted all it found; 1 when an archive was not converted
or stays beside its ZIP, a specification matched nothing or, with -r, a directory was too
deep; 2 when a run refuses to start or an option is wrong; 3 after a run-time failure
report; 130 after Ctrl-C (128 and the signal's number for SIGTERM, SIGHUP, SIGQUIT).

Example:
  cd ~/bbs/files && vort -n -r '*.ARC' && vort -r '*.ARC' 'OLD\*.ZOO' 'D:\DL\*.PAK'

The manual page tells more: man vort
)";

constexpr std::array<std::string_view, 3> kHelpWords = {"--help", "-h", "/?"};

bool IsHelp(std::string_view word) {
  for (std::string_view help : kHelpWords)
    if (word == help) return true;
  return false;
}

}  // namespace

HostWords ReadHostWords(const std::vector<std::string>& arguments,
                        const std::function<bool(std::string_view)>& is_host_file) {
  HostWords read;
  std::optional<std::string> alone;  // --help or --version, which take nothing beside them
  // The word that a refusal names beside `alone`: the first option or plain word, unless a second
  // --help or --version replaces it.
  std::optional<std::string> beside;
  bool options_end = false;
  for (const std::string& word : arguments) {
    if (!options_end) {
      // Just the first "--" is taken away; a second one is a plain word, as is "-n" after it.
      if (word == "--") {
        options_end = true;
        continue;
      }
      if (IsHelp(word) || word == "--version") {
        if (alone)
          beside = word;
        else
          alone = word;
        continue;
      }
      if (word == "-n" || word == "--dry-run") {
        read.options.dry_run = true;
        beside = beside.value_or(word);
        continue;
      }
      if (word == "-r" || word == "--recursive") {
        read.options.recursive = true;
        beside = beside.value_or(word);
        continue;
      }
      // Options are matched whole, so "-nr" is refused unless a host file has that name, and a
      // file named "-n" needs "--" before it. The file system is asked just for words that begin
      // with "-". The return comes at once: "--help -x" gives the unknown option, not the help.
      if (word.starts_with("-") && !is_host_file(word)) {
        read.refusal = "unknown option " + word + "; vort --help lists them";
        return read;
      }
    }
    read.words.push_back(word);
    beside = beside.value_or(word);
  }
  // "-n --version" leaves --version in `alone` and -n in `beside` and is refused; "--help --help"
  // is refused too. "--help --" is answered, since "--" sets neither.
  if (alone && beside) {
    read.refusal =
        *alone + " stands alone, not with " + *beside + "; vort --help lists the options";
  } else if (alone) {
    // VORT_VERSION must be a string literal, since it is joined with its neighbours when compiled.
    read.answer =
        *alone == "--version" ? std::string("vort " VORT_VERSION "\n") : std::string(kUsage);
  }
  return read;
}

}  // namespace driver
