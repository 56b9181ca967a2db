/*
 * Checks how a whole conversion run handles its work directory and counts files. A machine
 * subclass logs directory calls in order and still forwards them to the base machine, so the tests
 * can compare that log, the exit status and the end of the console output.
 */
#include "driver/conversion_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/run_time_error.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// Records the directory services that the run asks for, and whether the work directory
// stood there while each search step ran.
class WatchingMachine : public machine::Machine {
 public:
  WatchingMachine(machine::MachineConfig config, fs::path work)
      : machine::Machine(std::move(config)), work_(std::move(work)) {}
  machine::ErrorCode MakeDirectory(const char* path) override {
    // Logged before the call is forwarded, so the list holds attempts, whether or not they
    // succeed.
    calls.push_back(std::string("MD ") + path);
    return machine::Machine::MakeDirectory(path);
  }
  machine::ErrorCode RemoveDirectory(const char* path) override {
    calls.push_back(std::string("RD ") + path);
    return machine::Machine::RemoveDirectory(path);
  }
  machine::ErrorCode FindFirst(const char* spec, uint16_t attributes) override {
    if (attributes == 0) word_search_ = GetDta();  // the word's own search
    return machine::Machine::FindFirst(spec, attributes);
  }
  machine::ErrorCode FindNext() override {
    // A search continues in the transfer area where it began, so comparing addresses leaves out
    // searches that use another one. The directory is looked at before the base call moves the
    // search on.
    if (GetDta() == word_search_)
      calls.push_back(fs::is_directory(work_) ? "next, work there" : "next, no work");
    return machine::Machine::FindNext();
  }
  std::vector<std::string> calls;

 private:
  fs::path work_;
  const uint8_t* word_search_ = nullptr;
};

int RunVort(machine::Machine& machine) {
  return machine::RunProgram(machine,
                             [] { runtime::RunMainProgram([] { driver::ConversionRun(); }); });
}

TEST(ConversionRun, AWordThatFindsOnlyOtherFilesRecreatesTheWorkDirectoryAndCountsNothing) {
  testing_support::TestMachineSetup setup;
  setup.root.Write("NOTES.TXT", "notes");
  // The value ends in a backslash and the run joins its own to it, hence C:\\TMP$DRU with two in
  // the expected calls.
  setup.config.environment = {"VORT=C:\\"};
  setup.SetTail(" *.* NOMATCH.ARC");
  WatchingMachine machine(setup.config, setup.root.path() / "TMP$DRU");
  EXPECT_EQ(RunVort(machine), 1);  // NOMATCH.ARC matched nothing
  const std::vector<std::string> expected = {"RD C:\\\\TMP$DRU", "MD C:\\\\TMP$DRU",
                                             "next, work there", "RD C:\\\\TMP$DRU"};
  EXPECT_EQ(machine.calls, expected);
  EXPECT_FALSE(fs::exists(setup.root.path() / "TMP$DRU"));
  const std::string out = setup.output.Bytes();
  const std::string closing = "pass it on.\r\n\r\n\r\nFinished!    0 files converted.\r\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(out.size(), closing.size());
  EXPECT_EQ(out.substr(out.size() - closing.size()), closing);  // nothing for NOTES.TXT
}

TEST(ConversionRun, ARunThatFindsNothingNeverTouchesTheWorkDirectory) {
  testing_support::TestMachineSetup setup;
  WatchingMachine machine(setup.config, setup.root.path() / "TMP$DRU");
  // No word is given here, and finding nothing gives 0, unlike the unmatched NOMATCH.ARC above.
  EXPECT_EQ(RunVort(machine), 0);
  EXPECT_EQ(machine.calls, std::vector<std::string>{});
}

}  // namespace
