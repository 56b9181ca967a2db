// The order of a run's system calls, as strace sees them: no archive is deleted before its
// ZIP's data is synced (fsync or fdatasync after the ZIP's last write) and its directory is
// synced after the ZIP got its name (a link or a rename), and no new ZIP takes an older
// one's place before its data is synced, so that a power cut cannot take the ZIP and leave
// the archive deleted or the older ZIP's members gone. Files are followed through their
// descriptors (an unnamed file that is linked in later included). The reading of the trace has a
// test of its own, on traces of good and bad orders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunHostProgram;

// Records a vort run under strace and replays the trace to judge its order. ReadTrace turns the
// text into Call records, and SyncOrder::Follow takes them one at a time, keeping descriptor
// tables, names and files that Gone and Replaces consult when an archive or an older ZIP loses its
// place. Time is the line number in the trace, so calls must be followed in trace order, with a
// fresh SyncOrder for each trace. One test traces the real program; the other feeds handwritten
// traces through the same reader and model.
const char* const kStrace = "/usr/bin/strace";

// The calls that write, sync, name and unname files, and those that make and copy
// descriptors; "?" lets strace pass over a name that this machine does not have.
const char* const kTraced =
    "?open,?openat,?openat2,?creat,?dup,?dup2,?dup3,?fcntl,?close,?close_range,"
    "?write,?pwrite64,?writev,?pwritev,?pwritev2,?ftruncate,?truncate,?fallocate,"
    "?copy_file_range,?sendfile,?splice,?fsync,?fdatasync,?sync,?syncfs,"
    "?link,?linkat,?rename,?renameat,?renameat2,?unlink,?unlinkat,"
    "?clone,?clone3,?fork,?vfork";

// One system call as strace -f -y writes it: PID name(arguments) = result.
struct Call {
  int line = 0;  // its line in the trace (the resumed one, when it came in two)
  std::string pid;
  std::string name;
  // Trimmed but otherwise raw: strings keep their quotes and descriptors their <path>, for
  // ParseString and ParseDescriptor to take apart.
  std::vector<std::string> args;
  // Below zero means failed or without a result; Follow lets such a call change nothing.
  long result = -1;
  // The joined call without its pid, quoted in fault messages and searched for CLONE_FILES.
  std::string text;
};

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Top-level arguments: commas inside strings, brackets and the paths that -y puts after a
// descriptor (21</a/b,c>) do not split.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  bool path = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      current += c;
      // The character after a backslash is taken along unread, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < text.size())
        current += text[++i];
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (path) {
      current += c;
      path = c != '>';
      continue;
    }
    // A '<' opens a path only straight after a digit or AT_FDCWD. The "(deleted)" that may follow
    // the path, as in 5</d/#12>(deleted), passes through the bracket depth and stays in the same
    // argument.
    if (c == '"') {
      quoted = true;
    } else if (c == '<' && !current.empty() &&
               (std::isdigit(static_cast<unsigned char>(current.back())) ||
                current.ends_with("AT_FDCWD"))) {
      path = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(Trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  // The last argument has no comma after it. An empty list, as in sync(), gives no arguments at
  // all rather than one empty one.
  if (!Trim(current).empty()) args.push_back(Trim(current));
  return args;
}

// Keeps completed calls in the order in which they returned: a call cut in two takes the number of
// its resumed line. Lines that do not have the shape of a call are dropped, but still counted, so
// the numbers match the trace.
std::vector<Call> ReadTrace(std::istream& in) {
  std::vector<Call> calls;
  std::map<std::string, std::string> unfinished;  // pid -> the start of its call
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    Call call{.line = number, .pid = line.substr(0, space)};
    std::string text = Trim(line.substr(space));
    // Signals (---) and process exits (+++) are not calls.
    if (text.starts_with("---") || text.starts_with("+++")) continue;
    if (const size_t cut = text.find(" <unfinished ...>"); cut != std::string::npos) {
      // Kept by pid, because lines of other processes may stand between the two halves.
      unfinished[call.pid] = text.substr(0, cut);
      continue;
    }
    if (text.starts_with("<... ")) {
      const size_t resumed = text.find("resumed>");
      if (resumed == std::string::npos || !unfinished.count(call.pid)) continue;
      // The 8 skips "resumed>". The start `openat(..., 0644` and the rest `) = 5</d/A.ZIP>` join
      // into one ordinary line, which is then parsed like the others.
      text = unfinished[call.pid] + text.substr(resumed + 8);
      unfinished.erase(call.pid);
    }
    const size_t open = text.find('(');
    // Searched from the right, so that a ") = " inside an earlier argument is not taken for the
    // end of the list.
    const size_t equals = text.rfind(") = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
    call.name = text.substr(0, open);
    call.args = SplitArguments(text.substr(open + 1, equals - open - 1));
    const std::string result = text.substr(equals + 4);
    char* end = nullptr;
    // Base 0 reads decimal and 0x results alike and stops at what follows the number:
    // "5</d/A.ZIP>" gives 5, "-1 EIO (...)" gives -1.
    call.result = std::strtol(result.c_str(), &end, 0);
    if (end == result.c_str()) call.result = -1;  // "?" of a call that did not return
    call.text = text;
    calls.push_back(std::move(call));
  }
  return calls;
}

// A descriptor argument: its number (AT_FDCWD: -100) and the path that -y shows for it.
struct Descriptor {
  int fd = -1;
  std::string path;
};

// "5</d/A.ZIP>" gives 5 and "/d/A.ZIP"; a bare "5" gives 5 and an empty path. Text after the '>',
// such as "(deleted)", is left out.
Descriptor ParseDescriptor(const std::string& arg) {
  Descriptor descriptor;
  descriptor.fd = arg.starts_with("AT_FDCWD") ? -100 : std::atoi(arg.c_str());
  const size_t open = arg.find('<');
  const size_t close = arg.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    descriptor.path = arg.substr(open + 1, close - open - 1);
  return descriptor;
}

// Undoes the quoting: \n, \t and \x with two hex digits are decoded, and after another backslash
// the next character stands for itself. Reading stops at the closing quote, which drops a trailing
// "...". An argument that is not a string, such as NULL, gives "".
std::string ParseString(const std::string& arg) {
  std::string out;
  if (arg.empty() || arg[0] != '"') return out;
  for (size_t i = 1; i < arg.size() && arg[i] != '"'; ++i) {
    if (arg[i] != '\\' || i + 1 >= arg.size()) {
      out += arg[i];
      continue;
    }
    const char next = arg[++i];
    if (next == 'x' && i + 2 < arg.size()) {
      out += static_cast<char>(std::stoi(arg.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
  }
  return out;
}

// What became of the files, call by call, and each deletion of an archive that came before
// its ZIP and the ZIP's directory were synced.
class SyncOrder {
 public:
  // The start is the directory that relative paths count from until the trace shows a process's
  // own. It must be the traced program's working directory, spelled as strace prints it.
  explicit SyncOrder(const fs::path& start) : start_(start) {}

  // Applies one call to the model. Names and descriptors point to shared File records, so a write
  // through one descriptor and a sync through another meet in the same place.
  void Follow(const Call& call) {
    auto& table = Table(call.pid);
    // With -y, AT_FDCWD carries the current directory. It is noted even from a failed call, and
    // serves the later calls of this pid that pass a bare relative path.
    for (const std::string& arg : call.args)
      if (arg.starts_with("AT_FDCWD<")) cwd_[call.pid] = ParseDescriptor(arg).path;
    const std::string& name = call.name;
    const auto& args = call.args;
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    // A failed call changes nothing; above all, an fsync that returned -1 EIO must not count as a
    // sync.
    if (call.result < 0) return;
    if (name == "open" || name == "creat" || name == "openat" || name == "openat2") {
      const bool at = name == "openat" || name == "openat2";
      const std::string path = Resolve(call.pid, at ? arg(0) : "", ParseString(arg(at ? 1 : 0)));
      // creat has no flags argument, so it is given the flags it implies.
      const std::string flags = name == "creat" ? "O_CREAT|O_TRUNC" : arg(at ? 2 : 1);
      std::shared_ptr<File> file;
      if (flags.find("O_TMPFILE") != std::string::npos) {
        // The path of an O_TMPFILE open is a directory, so the file is left without a name here; a
        // later linkat gives it one.
        file = std::make_shared<File>();
      } else if (names_.count(path)) {
        file = names_[path].file;
      } else {
        file = std::make_shared<File>();
        const bool made = flags.find("O_CREAT") != std::string::npos;
        names_[path] = {file, made ? call.line : 0, made ? call.text : ""};
      }
      // Truncating changes the data, so it needs a sync after it just as a write does.
      if (flags.find("O_TRUNC") != std::string::npos) Write(*file, call);
      table[static_cast<int>(call.result)] = file;
    } else if (name == "dup" || name == "dup2" || name == "dup3" ||
               (name == "fcntl" && arg(1).starts_with("F_DUPFD"))) {
      // The copy shares the File record: an fsync through descriptor 7 counts for what was written
      // through 5.
      table[static_cast<int>(call.result)] = FileOf(call.pid, arg(0));
    } else if (name == "close") {
      // The number may be handed out again, and must not lead to the old file then.
      table.erase(ParseDescriptor(arg(0)).fd);
    } else if (name == "close_range" && arg(2).find("CLOEXEC") == std::string::npos) {
      const long first = std::strtol(arg(0).c_str(), nullptr, 0);
      // Unsigned, because callers pass the largest unsigned value to mean up to the last
      // descriptor. With the CLOEXEC flag the call closes nothing yet, hence the test above.
      const unsigned long last = std::strtoul(arg(1).c_str(), nullptr, 0);
      for (auto it = table.lower_bound(static_cast<int>(first));
           it != table.end() && static_cast<unsigned long>(it->first) <= last;)
        it = table.erase(it);
    } else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" ||
               name == "pwritev2" || name == "ftruncate" || name == "fallocate" ||
               name == "sendfile") {
      // These calls name the file they change first; for sendfile that is the output descriptor.
      Write(*FileOf(call.pid, arg(0)), call);
    } else if (name == "copy_file_range" || name == "splice") {
      // Here the output descriptor is the third argument, after the input and its offset.
      Write(*FileOf(call.pid, arg(2)), call);
    } else if (name == "truncate") {
      Write(*Named(Resolve(call.pid, "", ParseString(arg(0)))), call);
    } else if (name == "fsync" || name == "fdatasync") {
      const Descriptor descriptor = ParseDescriptor(arg(0));
      // Asks the file system as it is now, not the trace, so the directories must still exist
      // while the trace is read. A directory's sync is kept by path, a file's in its File record.
      if (fs::is_directory(descriptor.path))
        directory_synced_[descriptor.path] = call.line;
      else
        FileOf(call.pid, arg(0))->synced = call.line;
    } else if (name == "sync" || name == "syncfs") {
      all_synced_ = call.line;
    } else if (name == "link" || name == "linkat") {
      const bool at = name == "linkat";
      const std::string from = ParseString(arg(at ? 1 : 0));
      std::shared_ptr<File> file;
      // An unnamed file is linked in through /proc/self/fd/5 or through an empty path with
      // AT_EMPTY_PATH. Either way the file comes from the descriptor table; the 4 skips "/fd/" and
      // leaves "5".
      if (const size_t fd = from.find("/fd/");
          from.starts_with("/proc/") && fd != std::string::npos)
        file = FileOf(call.pid, from.substr(fd + 4));
      else if (at && from.empty() && arg(4).find("AT_EMPTY_PATH") != std::string::npos)
        file = FileOf(call.pid, arg(0));
      else
        file = Named(Resolve(call.pid, at ? arg(0) : "", from));
      names_[Resolve(call.pid, at ? arg(2) : "", ParseString(arg(at ? 3 : 1)))] = {file, call.line,
                                                                                   call.text};
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
      const bool at = name != "rename";
      const std::string from = Resolve(call.pid, at ? arg(0) : "", ParseString(arg(at ? 1 : 0)));
      const std::string to = Resolve(call.pid, at ? arg(2) : "", ParseString(arg(at ? 3 : 1)));
      // Renaming an archive away counts as deleting it. The check comes before the names change,
      // as it judges the state in which the archive goes.
      Gone(from, call);
      const std::shared_ptr<File> moved = Named(from);
      // Must run before the new name is entered below: it takes a known name to mean that an older
      // ZIP is being replaced.
      Replaces(to, *moved, call);
      // An exchange leaves both names in place, so the old name now leads to the other file.
      if (arg(4).find("RENAME_EXCHANGE") != std::string::npos)
        names_[from] = {Named(to), call.line, call.text};
      else
        names_.erase(from);
      names_[to] = {moved, call.line, call.text};
    } else if (name == "unlink" || name == "unlinkat") {
      const bool at = name == "unlinkat";
      const std::string path = Resolve(call.pid, at ? arg(0) : "", ParseString(arg(at ? 1 : 0)));
      Gone(path, call);
      names_.erase(path);
    } else if (name == "clone" || name == "clone3" || name == "fork" || name == "vfork") {
      // In the parent the result is the child's pid. With CLONE_FILES both use one table, so an
      // open or close in either shows in the other; otherwise the child gets a copy whose entries
      // still point to the same File records.
      const std::string child = std::to_string(call.result);
      tables_[child] = call.text.find("CLONE_FILES") != std::string::npos
                           ? tables_[call.pid]
                           : std::make_shared<Descriptors>(table);
    }
  }

  // File names without their directories, of the archives that were unlinked or renamed away.
  const std::set<std::string>& deleted() const { return deleted_; }
  // One line of text for each fault, ended by a newline; empty when the order was good.
  const std::string& faults() const { return faults_; }

 private:
  struct File {
    // 0 stands for no write seen, as it does for no sync below; real lines start at 1.
    int written = 0;  // the line of its last write
    std::string write;
    int synced = 0;  // the line of its last fsync or fdatasync
  };
  struct Name {
    std::shared_ptr<File> file;
    int linked = 0;  // the line that gave the file this name; 0: it had it before the run
    std::string link;
  };
  using Descriptors = std::map<int, std::shared_ptr<File>>;

  // Creates an empty table at a pid's first call, so callers need no check of their own.
  Descriptors& Table(const std::string& pid) {
    auto& table = tables_[pid];
    if (!table) table = std::make_shared<Descriptors>();
    return *table;
  }
  // An absolute path stands as it is; otherwise the base is the descriptor's path, then the pid's
  // known directory, then the start. "A.ARC" with 6</d> gives "/d/A.ARC". Normalizing works on the
  // text alone and lets "/d/./A.ZIP" and "/d/A.ZIP" share one entry.
  std::string Resolve(const std::string& pid, const std::string& at, const std::string& path) {
    fs::path base = start_;
    if (!at.empty())
      base = ParseDescriptor(at).path;
    else if (cwd_.count(pid))
      base = cwd_[pid];
    return (fs::path(path).is_absolute() ? fs::path(path) : base / path).lexically_normal();
  }
  std::shared_ptr<File> Named(const std::string& path) {
    if (!names_.count(path)) names_[path] = {std::make_shared<File>(), 0, ""};
    return names_[path].file;
  }
  // The file of a descriptor argument, or, when its opening was not seen, of the path that
  // -y shows for it.
  std::shared_ptr<File> FileOf(const std::string& pid, const std::string& arg) {
    const Descriptor descriptor = ParseDescriptor(arg);
    auto& table = Table(pid);
    if (!table.count(descriptor.fd)) table[descriptor.fd] = Named(descriptor.path);
    return table[descriptor.fd];
  }
  // The last sync is left as it was: comparing the two line numbers tells whether it is out of
  // date.
  static void Write(File& file, const Call& call) {
    file.written = call.line;
    file.write = call.text;
  }
  // An archive's name goes: its ZIP's data and name must be on the disk by now.
  void Gone(const std::string& path, const Call& call) {
    const fs::path archive = path;
    const std::string extension = archive.extension();
    // Other files may go at any time, scratch files among them.
    if (extension != ".ARC" && extension != ".arc") return;
    // The ZIP is expected beside the archive in the same letter case: A.ARC to A.ZIP, a.arc to
    // a.zip.
    const fs::path zip = fs::path(archive).replace_extension(extension == ".ARC" ? ".ZIP" : ".zip");
    const std::string arc = archive.filename();
    deleted_.insert(arc);
    const std::string at =
        "    " + arc + " went at line " + std::to_string(call.line) + " (" + call.text + "), but ";
    const auto named = names_.find(zip.string());
    // Looked up with find, so that asking does not enter the name. A ZIP that was opened but not
    // written fails here too, and the sync checks are then pointless.
    if (named == names_.end() || named->second.file->written == 0) {
      faults_ += at + "no write of " + zip.filename().string() + " came before\n";
      return;
    }
    const File& file = *named->second.file;
    if (std::max(file.synced, all_synced_) <= file.written)
      faults_ += at + "no fsync or fdatasync of " + zip.filename().string() +
                 " came after its last write, at line " + std::to_string(file.written) + " (" +
                 file.write + ")\n";
    const std::string directory = zip.parent_path().string();
    const int synced = std::max(directory_synced_[directory], all_synced_);
    if (synced <= named->second.linked)
      faults_ += at + "no fsync of " + directory + " came after " + zip.filename().string() +
                 " got its name, at line " + std::to_string(named->second.linked) + " (" +
                 named->second.link + ")\n";
  }

  // A rename over a ZIP that the run knew: the older ZIP's members are gone from the disk
  // unless the new one's data is there.
  void Replaces(const std::string& path, const File& file, const Call& call) {
    const fs::path zip = path;
    // A ZIP name that the trace has not shown before passes, as no older members are known to be
    // at stake.
    if (!names_.count(path) || (zip.extension() != ".ZIP" && zip.extension() != ".zip")) return;
    if (std::max(file.synced, all_synced_) <= file.written)
      faults_ += "    the new " + zip.filename().string() + " took the older one's place at line " +
                 std::to_string(call.line) + " (" + call.text +
                 "), but no fsync or fdatasync came after its last write, at line " +
                 std::to_string(file.written) + " (" + file.write + ")\n";
  }

  fs::path start_;
  // Held by pointer so that processes made with CLONE_FILES can share one table.
  std::map<std::string, std::shared_ptr<Descriptors>> tables_;  // by pid
  std::map<std::string, std::string> cwd_;                      // by pid
  std::map<std::string, Name> names_;                           // by path
  std::map<std::string, int> directory_synced_;                 // by path
  int all_synced_ = 0;
  std::set<std::string> deleted_;
  std::string faults_;
};

TEST(SyncBeforeDelete, ArchiveGoesOnlyAfterItsZipAndDirectoryAreSynced) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "no " << kStrace << " (Debian's strace)";
  // strace may be installed where tracing is forbidden, so it is tried on a trivial program first.
  if (RunHostProgram({.program = kStrace, .arguments = {"-o", "/dev/null", "/bin/true"}})
          .exit_code != 0)
    GTEST_SKIP() << "strace cannot trace here (no ptrace)";
  e2e::Shelf shelf;
  // strace -y prints resolved paths, so the root is resolved too; otherwise one file could appear
  // under two names.
  const fs::path root = fs::canonical(shelf.root());
  // A new ZIP each for two archives, and one into an older ZIP.
  const std::vector<std::string> stems = {"NEWA", "NEWB", "OLDER"};
  for (size_t i = 0; i < stems.size(); ++i)
    testing_support::MakeArc(root / "DL" / (stems[i] + ".ARC"),
                             testing_support::SeededMembers(static_cast<uint32_t>(i + 1), 2));
  // Apart from the shelf, so that neither OWN.TXT nor the trace lies in the directory vort works
  // on.
  testing_support::TempDir scratch;
  scratch.Write("OWN.TXT", "the older ZIP's own member");
  RunHostProgram({.program = "/usr/bin/zip",
                  .arguments = {"-q", (root / "DL" / "OLDER.ZIP").string(), "OWN.TXT"},
                  .cwd = scratch.path()});

  const fs::path trace = scratch.path() / "trace";
  testing_support::ProcessRun run = e2e::VortRun(root);
  // vort's own path goes last in strace's arguments, so it must be read before the program is
  // replaced below; directory and environment stay those of a plain run. With -f and -o the lines
  // begin with the pid that ReadTrace expects, and -s 0 leaves out the written data while file
  // names are still printed whole.
  run.arguments = {"-f",
                   "-y",
                   "-qq",
                   "-s",
                   "0",
                   "-o",
                   trace.string(),
                   "-e",
                   std::string("trace=") + kTraced,
                   run.program.string()};
  run.program = kStrace;
  const testing_support::ProcessResult traced = RunHostProgram(run);
  // Without a complete run over the three archives the trace would prove nothing, so the test
  // stops here.
  ASSERT_NE(traced.out.find(e2e::Closing(3)), std::string::npos) << traced.out << traced.err;

  SyncOrder order(root / "DL");
  std::ifstream lines(trace);
  for (const Call& call : ReadTrace(lines)) order.Follow(call);
  // The trace did show each archive go.
  EXPECT_EQ(order.deleted(), (std::set<std::string>{"NEWA.ARC", "NEWB.ARC", "OLDER.ARC"}));
  EXPECT_TRUE(order.faults().empty()) << "An archive goes before its ZIP is on the disk:\n"
                                      << order.faults();
}

// Traces of one archive's ZIP put in place in good and bad orders ("@" stands for the
// directory), and what the reading says of each: faults that hold each text, or none.
struct OrderCase {
  const char* name;
  // Without the pid, which the test puts in front. The line numbers in the expected faults count
  // from 1 within this list, so adding or removing a line shifts them.
  std::vector<std::string> lines;
  // The number of faults must match as well, so an extra one fails the case.
  std::vector<std::string> faults;
};

// In each case the last call deletes A.ARC, which the test relies on.
const std::vector<OrderCase> kOrders = {
    {"an unnamed file synced, linked in, the directory synced",
     {R"(openat(AT_FDCWD<@>, "@", O_RDWR|O_CLOEXEC|O_TMPFILE, 0666) = 5<@/#12>(deleted))",
      R"(write(5<@/#12>(deleted), ""..., 100) = 100)", R"(fdatasync(5<@/#12>(deleted)) = 0)",
      R"(linkat(AT_FDCWD<@>, "/proc/self/fd/5", AT_FDCWD<@>, "@/A.ZIP", AT_SYMLINK_FOLLOW) = 0)",
      R"(openat(AT_FDCWD<@>, "@", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 6<@>)", R"(fsync(6<@>) = 0)",
      R"(unlink("@/A.ARC") = 0)"},
     {}},
    {"a scratch file synced through a copy of its descriptor, renamed, unlinkat",
     {R"(openat(AT_FDCWD<@>, "@/.pkzip-A.ZIP", O_WRONLY|O_CREAT|O_EXCL, 0644) = 5<@/.pkzip-A.ZIP>)",
      R"(pwrite64(5<@/.pkzip-A.ZIP>, ""..., 100, 0) = 100)",
      R"(fcntl(5<@/.pkzip-A.ZIP>, F_DUPFD_CLOEXEC, 0) = 7<@/.pkzip-A.ZIP>)",
      R"(fsync(7<@/.pkzip-A.ZIP>) = 0)", R"(rename("@/.pkzip-A.ZIP", "@/A.ZIP") = 0)",
      R"(openat(AT_FDCWD<@>, "@", O_RDONLY|O_DIRECTORY) = 6<@>)", R"(fdatasync(6<@>) = 0)",
      R"(unlinkat(6<@>, "A.ARC", 0) = 0)"},
     {}},
    {"a call cut in two by another process's",
     {R"(openat(AT_FDCWD<@>, "@/A.ZIP", O_WRONLY|O_CREAT|O_TRUNC, 0644 <unfinished ...>)",
      R"(<... openat resumed>) = 5<@/A.ZIP>)", R"(write(5<@/A.ZIP>, ""..., 10) = 10)",
      R"(fsync(5<@/A.ZIP>) = 0)", R"(sync() = 0)", R"(unlink("@/A.ARC") = 0)"},
     {}},
    {"nothing synced",
     {R"(openat(AT_FDCWD<@>, "@", O_RDWR|O_TMPFILE, 0666) = 5<@/#12>(deleted))",
      R"(write(5<@/#12>(deleted), ""..., 100) = 100)",
      R"(linkat(AT_FDCWD<@>, "/proc/self/fd/5", AT_FDCWD<@>, "@/A.ZIP", AT_SYMLINK_FOLLOW) = 0)",
      R"(unlink("@/A.ARC") = 0)"},
     {"no fsync or fdatasync of A.ZIP came after its last write, at line 2",
      "no fsync of @ came after A.ZIP got its name, at line 3"}},
    {"a write after the sync, a directory synced before the link, a sync that failed",
     {R"(openat(AT_FDCWD<@>, "@/.pkzip-A.ZIP", O_WRONLY|O_CREAT|O_EXCL, 0644) = 5<@/.pkzip-A.ZIP>)",
      R"(write(5<@/.pkzip-A.ZIP>, ""..., 100) = 100)", R"(fsync(5<@/.pkzip-A.ZIP>) = 0)",
      R"(write(5<@/.pkzip-A.ZIP>, ""..., 22) = 22)",
      R"(fsync(5<@/.pkzip-A.ZIP>) = -1 EIO (Input/output error))",
      R"(openat(AT_FDCWD<@>, "@", O_RDONLY|O_DIRECTORY) = 6<@>)", R"(fsync(6<@>) = 0)",
      R"(rename("@/.pkzip-A.ZIP", "@/A.ZIP") = 0)", R"(unlink("@/A.ARC") = 0)"},
     {"no fsync or fdatasync of A.ZIP came after its last write, at line 4",
      "no fsync of @ came after A.ZIP got its name, at line 8"}},
    {"an older ZIP replaced before the new one is synced",
     {R"(openat(AT_FDCWD<@>, "@/A.ZIP", O_RDONLY) = 4<@/A.ZIP>)",
      R"(openat(AT_FDCWD<@>, "@/.pkzip-A.ZIP", O_WRONLY|O_CREAT|O_EXCL, 0644) = 5<@/.pkzip-A.ZIP>)",
      R"(write(5<@/.pkzip-A.ZIP>, ""..., 100) = 100)",
      R"(renameat2(AT_FDCWD<@>, "@/.pkzip-A.ZIP", AT_FDCWD<@>, "@/A.ZIP", 0) = 0)",
      R"(fsync(5<@/A.ZIP>) = 0)", R"(openat(AT_FDCWD<@>, "@", O_RDONLY|O_DIRECTORY) = 6<@>)",
      R"(fsync(6<@>) = 0)", R"(unlink("@/A.ARC") = 0)"},
     {"the new A.ZIP took the older one's place at line 4"}},
    {"no ZIP at all", {R"(unlink("@/A.ARC") = 0)"}, {"no write of A.ZIP came before"}},
};

TEST(SyncOrderReading, TellsAnArchiveThatGoesTooSoon) {
  testing_support::TempDir dir;
  // A real directory has to stand in for "@", because Follow asks the file system whether an
  // fsync's path is a directory. The files named in the traces need not exist.
  const std::string at = fs::canonical(dir.path()).string();
  for (const OrderCase& order : kOrders) {
    SCOPED_TRACE(order.name);
    std::string trace;
    for (std::string line : order.lines) {
      for (size_t i; (i = line.find('@')) != std::string::npos;) line.replace(i, 1, at);
      // All lines get the same pid, followed by two spaces, which ReadTrace trims.
      trace += "100  " + line + "\n";
    }
    std::istringstream lines(trace);
    SyncOrder reading(at);
    for (const Call& call : ReadTrace(lines)) reading.Follow(call);
    EXPECT_EQ(reading.deleted(), std::set<std::string>{"A.ARC"});
    size_t faults = 0;
    for (std::string want : order.faults) {
      for (size_t i; (i = want.find('@')) != std::string::npos;) want.replace(i, 1, at);
      EXPECT_NE(reading.faults().find(want), std::string::npos) << want << "\n" << reading.faults();
    }
    // Counts the newlines, one to a fault; the ++i steps past the one just found.
    for (size_t i = 0; (i = reading.faults().find('\n', i)) != std::string::npos; ++i) ++faults;
    EXPECT_EQ(faults, order.faults.size()) << reading.faults();
  }
}

}  // namespace
