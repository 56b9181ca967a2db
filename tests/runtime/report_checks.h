// What the run-time tests check of a failure report, and the test machine they run on.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace runtime_test {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestSettings;

// The name of a parameterised case: the name field of its parameter.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Whether the bytes are exactly one failure report of the message with an address:
// CR LF, message, " in module VORT     at address ", XXXX:XXXX, CR LF.
testing::AssertionResult IsReport(const std::string& bytes, const std::string& message);

// The offset from the program's load address that a failure report shows for a site.
uint32_t ProgramOffset(const void* site);

// The address of a failure report, as one number (segment * 10000h + offset); fails the
// test when the report has none.
uint32_t ReportedAddress(const std::string& report);

}  // namespace runtime_test
