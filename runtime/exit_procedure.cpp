#include "runtime/exit_procedure.h"

#include <utility>

#include "runtime/run_time_error.h"

namespace runtime {
namespace {

void (*g_exit_procedure)() = nullptr;

}  // namespace

void SetExitProcedure(void (*procedure)()) { g_exit_procedure = procedure; }

void RunExitProcedure() {
  if (auto procedure = std::exchange(g_exit_procedure, nullptr)) procedure();
}

void RunExitProcedureBeforeReport() {
  try {
    RunExitProcedure();
  } catch (const RunTimeError&) {
    // The report of the first failure is the one that stands.
  }
}

}  // namespace runtime
