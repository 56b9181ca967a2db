#include "tools/archivers/worker_pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tools {

void RunTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr first;
  auto work = [&] {
    for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!first) first = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  const size_t wanted = std::min<size_t>(threads, count);
  pool.reserve(wanted);
  for (size_t t = 1; t < wanted; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those there are do the tasks
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();
  if (first) std::rethrow_exception(first);
}

unsigned Cores() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

namespace {

// The process's limit of its address space, asked once a process (a forked child, which
// may set its own, asks again); nullopt for none.
std::optional<rlim_t> g_limit;
bool g_limit_known = false;

std::optional<rlim_t> AddressSpaceLimit() {
  static const bool forget_at_fork =
      pthread_atfork(nullptr, nullptr, [] { g_limit_known = false; }) == 0;
  if (g_limit_known && forget_at_fork) return g_limit;
  struct rlimit space = {};
  g_limit = getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY
                ? std::nullopt
                : std::optional<rlim_t>(space.rlim_cur);
  g_limit_known = true;
  return g_limit;
}

}  // namespace

unsigned ThreadsThatFit(unsigned threads) {
  // A thread's stack, an allocator's arena, and the buffers of its task.
  constexpr uint64_t kPerThread = uint64_t{96} << 20;
  // Kept for what the calling thread allocates.
  constexpr uint64_t kKept = uint64_t{128} << 20;
  const std::optional<rlim_t> limit_set = AddressSpaceLimit();
  if (!limit_set) return threads;
  uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const uint64_t used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t limit = *limit_set;
  const uint64_t room = limit > used + kKept ? limit - used - kKept : 0;
  return static_cast<unsigned>(
      std::clamp<uint64_t>(room / kPerThread + 1, 1, std::max(threads, 1u)));
}

}  // namespace tools
