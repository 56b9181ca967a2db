// Differential check against Debian's unar, where it is installed and where it succeeds:
// the bytes it writes for each ZOO fixture must be the bytes our reader delivers. unar is
// not reliable (the manifest is the truth), so an archive it fails on is passed over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/member_delivery.h"
#include "archive/zoo.h"
#include "tests/archive/fixture_bytes.h"
#include "tests/archive/recording_sink.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// unar writes a `..` directory as `__Parent__`.
std::string UnarPath(const archive::MemberInfo& info) {
  std::string path = archive::MemberPath(info);
  for (size_t at; (at = path.find("..")) != std::string::npos;) path.replace(at, 2, "__Parent__");
  return path;
}

TEST(ZooUnar, SameBytesWhereUnarSucceeds) {
  if (std::system("command -v unar >/dev/null 2>&1") != 0) GTEST_SKIP() << "unar not installed";
  const fs::path work = fs::temp_directory_path() / ("vort_zoo_unar_" + std::to_string(getpid()));
  int compared = 0;
  for (const char* name :
       {"DEFAULT.ZOO", "HIGHPER.ZOO", "SAMPLE.ZOO", "STORE.ZOO", "VARLEN0.ZOO", "ZOODATA.ZOO"}) {
    SCOPED_TRACE(name);
    const fs::path out = work / name;
    fs::create_directories(out);
    const std::string command = "unar -q -D -e IBM437 -f -o '" + out.string() + "' '" +
                                VORT_FIXTURES + "/ZOO/" + name + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) continue;
    archive_test::RecordingSink sink;
    ASSERT_TRUE(archive::ReadZoo(archive_test::ReadFixture(std::string("ZOO/") + name), sink).ok);
    for (const auto& m : sink.members) {
      EXPECT_EQ(ReadHostFile(out / UnarPath(m.info)), m.bytes) << UnarPath(m.info);
      ++compared;
    }
  }
  fs::remove_all(work);
  if (compared == 0) GTEST_SKIP() << "unar extracted none of the fixtures";
}

}  // namespace
