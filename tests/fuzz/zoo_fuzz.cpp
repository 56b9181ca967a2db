/*
 * Feeds arbitrary bytes to the ZOO reader and declines no member for size.
 */
#include "archive/zoo.h"
#include "tests/fuzz/checking_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archive_fuzz::CheckingSink sink;
  sink.Finish(archive::ReadZoo({data, size}, sink));
  return 0;
}
