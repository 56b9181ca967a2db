// Decode speed side by side: each method of one 2,000,000-byte member, unpacked by our
// decoders and by the period tools (`arc x` and nomarch for ARC, `zoo x` for ZOO), each a
// process that reads the archive and writes the member into an empty directory, in turn,
// for several rounds. Prints the median MB/s (10^6 bytes) of each, and whether each tool's
// output is the member.
//
//   decode_bench [--rounds N] [--zoo PATH]
//
// The archives are made here with Debian's arc from inputs that steer it to each method,
// and, given zoo 2.10 (--zoo or ZOO_BIN), with `zoo a` (LZW) and `zoo ah` (LZH); without
// zoo, the ZOO rows are left out.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/zoo.h"

// Passed on to the spawned tools, so that they run with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMemberSize = 2'000'000;

// The buffer is sized from the file beforehand; file_size throws if the file is not there.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(fs::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The temporary stream closes at the end of the statement, so the file is complete before a tool
// is started on it.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Writes each member into a directory; the --extract mode, our side of the table.
class FileSink : public archive::MemberSink {
 public:
  explicit FileSink(fs::path directory) : directory_(std::move(directory)) {}
  // Refuses subdirectories, which makes ReadArc stop and fail; the archives made here hold a
  // single file.
  bool Directory(const archive::MemberInfo&) override { return false; }
  // A true answer leaves `file_` open for Write until End closes it.
  bool Begin(const archive::MemberInfo& info) override {
    file_ = std::fopen((directory_ / info.name).c_str(), "wb");
    return file_ != nullptr;
  }
  void Write(std::span<const uint8_t> bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
  }
  // One failed member keeps the result false for good.
  void End(bool ok, std::string_view) override {
    std::fclose(file_);
    ok_ = ok_ && ok;
  }
  bool ok() const { return ok_; }

 private:
  fs::path directory_;
  std::FILE* file_ = nullptr;
  bool ok_ = true;
};

// Runs in a child process of the benchmark, so our side pays for process start, reading and
// writing just as the other tools do.
int Extract(std::string_view format, const fs::path& archive, const fs::path& directory) {
  const Bytes bytes = ReadBytes(archive);
  FileSink sink(directory);
  const archive::ReadResult result =
      format == "zoo" ? archive::ReadZoo(bytes, sink) : archive::ReadArc(bytes, sink);
  return result.ok && sink.ok() ? 0 : 1;
}

// Runs a program in `directory` with its output thrown away; its exit status.
int Run(const std::vector<std::string>& words, const fs::path& directory) {
  std::vector<char*> argv;
  // posix_spawnp wants mutable pointers. They borrow the strings of `words`, which outlive the
  // call.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With empty input, a tool that asks a question meets end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const fs::path here = fs::current_path();
  // The child inherits the working directory, so it is switched just for the spawn and then
  // restored. The change holds for the whole process, so no other thread may depend on the
  // directory meanwhile.
  fs::current_path(directory);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn gives 127 and an abnormal end 128, so callers need to test just for 0.
  if (spawned != 0) return 127;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Inputs that steer arc to each of its methods.
class Inputs {
 public:
  Bytes Text() {
    static const char* const kWords[] = {"the",  "archive",  "holds", "files",  "of",
                                         "text", "and",      "data",  "from",   "an",
                                         "old",  "bulletin", "board", "system", "games"};
    std::string out;
    // Whole words overshoot the size slightly, and the resize below cuts the last one.
    while (out.size() < kMemberSize)
      out += std::string(kWords[random_() % std::size(kWords)]) + (random_() % 10 ? " " : "\r\n");
    out.resize(kMemberSize);
    return Bytes(out.begin(), out.end());
  }
  Bytes Random() {
    Bytes out(kMemberSize);
    // The cast keeps the low 8 bits of each draw; such bytes leave nothing to compress, so arc
    // stores them.
    for (uint8_t& b : out) b = static_cast<uint8_t>(random_());
    return out;
  }
  // Random bytes between long runs: run-length coding wins, Huffman codes do not.
  Bytes Runs() {
    Bytes out;
    while (out.size() < kMemberSize) {
      // Each turn adds 400 to 799 random bytes, then 100 to 255 copies of a single one.
      for (size_t n = 400 + random_() % 400; n > 0; --n)
        out.push_back(static_cast<uint8_t>(random_()));
      out.insert(out.end(), 100 + random_() % 156, static_cast<uint8_t>(random_()));
    }
    out.resize(kMemberSize);
    return out;
  }
  // Independent bytes of skewed frequencies: Huffman codes win.
  Bytes Skewed() {
    Bytes out(kMemberSize);
    for (uint8_t& b : out) {
      // The rank goes up with a chance of 4 in 5 at each step, so rank 0 takes 20% of the bytes,
      // rank 1 takes 16%, rank 2 takes 12.8%, and so on to the cap of 39.
      int rank = 0;
      while (rank < 39 && random_() % 5 != 0) ++rank;
      // Spreads the ranks over the byte range: 0, 1, 2, 3 become 13, 110, 207, 48. As 97 is odd,
      // the 40 ranks give 40 different bytes.
      b = static_cast<uint8_t>(rank * 97 + 13);
    }
    return out;
  }

 private:
  // The fixed seed gives the same members on every run. The methods draw from this one generator,
  // so changing the order of their calls changes the data.
  std::mt19937_64 random_{2000000};
};

struct Tool {
  const char* name;
  std::vector<std::string> words;  // the archive's path follows
};

struct Case {
  std::string method;  // as our reader names it
  std::string archive;
  Bytes member;
  std::vector<Tool> tools;
};

// Takes a copy, so the caller's times stay in order. The list must not be empty; for an even count
// this is the upper of the two middle values, the third smallest of four.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmark starts itself in this mode, with format, archive and output directory, so it is
  // handled before the ordinary options.
  if (argc == 5 && std::string_view(argv[1]) == "--extract")
    return Extract(argv[2], argv[3], argv[4]);
  int rounds = 5;
  // The environment gives the default; a --zoo option below replaces it.
  std::string zoo = std::getenv("ZOO_BIN") ? std::getenv("ZOO_BIN") : "";
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (word == "--zoo" && i + 1 < argc) {
      zoo = argv[++i];
    } else {
      std::fprintf(stderr, "usage: decode_bench [--rounds N] [--zoo PATH]\n");
      return 2;
    }
  }
  if (rounds < 1) return 2;
  // An absolute path, since Run changes directory before it spawns and a relative argv[0] would no
  // longer lead here.
  const fs::path self = fs::canonical("/proc/self/exe");
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/decode-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  const fs::path out = work / "out";

  Inputs inputs;
  const Bytes text = inputs.Text();
  struct Made {
    std::string method, command, file;
    Bytes member;
  };
  // Braced initializers are evaluated left to right, which fixes the order of the draws. The last
  // two rows share one text and differ in the command letters, which decide between crunching and
  // squashing.
  const std::vector<Made> arc_made = {
      {"stored", "anw", "RANDOM.DAT", inputs.Random()},
      {"packed", "anw", "RUNS.DAT", inputs.Runs()},
      {"squeezed", "anw", "SKEW.DAT", inputs.Skewed()},
      {"crunched", "anw", "TEXT.DAT", text},
      {"squashed", "aqnw", "TEXT.DAT", text},
  };
  std::vector<Case> cases;
  for (const Made& made : arc_made) {
    const fs::path source = work / "src";
    fs::create_directories(source);
    WriteBytes(source / made.file, made.member);
    const std::string archive = (work / (made.method + ".ARC")).string();
    // Started inside `source`, so arc gets a bare file name, while the archive's path is absolute.
    if (Run({"arc", made.command, archive, made.file}, source) != 0) {
      std::fprintf(stderr, "decode_bench: arc cannot make %s (Debian package arc)\n",
                   archive.c_str());
      return 1;
    }
    fs::remove_all(source);
    cases.push_back({made.method,
                     archive,
                     made.member,
                     {{"vort", {self.string(), "--extract", "arc"}},
                      {"arc x", {"arc", "xnw"}},
                      {"nomarch", {"nomarch"}}}});
  }
  if (!zoo.empty()) {
    for (const auto& [method, command] : {std::pair{"LZW", "a"}, std::pair{"LZH", "ah"}}) {
      const fs::path source = work / "src";
      fs::create_directories(source);
      WriteBytes(source / "TEXT.DAT", text);
      const std::string archive = (work / (std::string(method) + ".ZOO")).string();
      if (Run({zoo, command, archive, "TEXT.DAT"}, source) != 0) {
        std::fprintf(stderr, "decode_bench: %s cannot make %s\n", zoo.c_str(), archive.c_str());
        return 1;
      }
      fs::remove_all(source);
      // The "ZOO " prefix must match the one put before the reader's method name in the check
      // further down.
      cases.push_back({std::string("ZOO ") + method,
                       archive,
                       text,
                       {{"vort", {self.string(), "--extract", "zoo"}}, {"zoo x", {zoo, "xO"}}}});
    }
  }

  std::printf("%-10s %9s %9s %9s %9s   (MB/s, %zu-byte member, median of %d rounds)\n", "method",
              "vort", "arc x", "nomarch", "zoo x", kMemberSize, rounds);
  for (const Case& c : cases) {
    // Both lists are indexed by the tool's place in `c.tools`, not by the order of running.
    std::vector<std::vector<double>> seconds(c.tools.size());
    std::vector<bool> right(c.tools.size(), true);
    for (int round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < c.tools.size(); ++k) {
        // With three tools, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, so no tool keeps the
        // first place.
        const size_t t = (k + static_cast<size_t>(round)) % c.tools.size();  // alternate order
        // Emptied before every run, so that a file left by an earlier tool cannot pass for this
        // one's output.
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> words = c.tools[t].words;
        words.push_back(c.archive);
        // Our extract mode needs the directory as an argument; the other tools write into their
        // working directory.
        if (c.tools[t].name == std::string_view("vort")) words.push_back(out.string());
        const auto start = std::chrono::steady_clock::now();
        const int status = Run(words, out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        seconds[t].push_back(took.count());
        const auto written = fs::directory_iterator(out);
        // Compared after the clock has stopped. The order matters: the iterator may be
        // dereferenced only once it is known not to be at the end.
        const bool same = status == 0 && written != fs::directory_iterator() &&
                          ReadBytes(written->path()) == c.member;
        // One wrong or failed round marks the tool for the whole case.
        right[t] = right[t] && same;
      }
    }
    std::string method = c.method;
    // Our reader's own name for the method it found: arc chose as it was meant to.
    {
      struct MethodSink : archive::MemberSink {
        std::string method;
        bool Directory(const archive::MemberInfo&) override { return false; }
        // Notes the name and declines the member, as its header is enough here.
        bool Begin(const archive::MemberInfo& info) override {
          method = info.method;
          return false;
        }
        void Write(std::span<const uint8_t>) override {}
        void End(bool, std::string_view) override {}
      } sink;
      const Bytes bytes = ReadBytes(c.archive);
      if (c.archive.ends_with(".ZOO")) {
        archive::ReadZoo(bytes, sink);
        sink.method = "ZOO " + sink.method;
      } else {
        archive::ReadArc(bytes, sink);
      }
      if (sink.method != c.method) method += " (arc made " + sink.method + ")";
    }
    std::string row;
    char cell[32];
    auto column = [&](const char* tool) {
      for (size_t t = 0; t < c.tools.size(); ++t) {
        if (c.tools[t].name != std::string_view(tool)) continue;
        // 2,000,000 bytes at a median of 0.05 s print as 40.0. The mark takes the tenth character,
        // in step with the header's columns.
        std::snprintf(cell, sizeof cell, " %8.1f%s", kMemberSize / Median(seconds[t]) / 1e6,
                      right[t] ? " " : "!");
        return std::string(cell);
      }
      // A tool that does not take part in this case gets a dash in a cell of the same width.
      return std::string(10, ' ').replace(9, 1, "-");
    };
    std::printf("%-10s%s%s%s%s\n", method.c_str(), column("vort").c_str(), column("arc x").c_str(),
                column("nomarch").c_str(), column("zoo x").c_str());
  }
  std::printf("(! after a figure: that tool's output was not the member)\n");
  fs::remove_all(work);
  return 0;
}
