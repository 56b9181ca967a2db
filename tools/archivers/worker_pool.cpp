#include "tools/archivers/worker_pool.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tools {

namespace {

// The tasks of one RunTasks call, which the caller and the helpers that join it take in turn.
struct Job {
  size_t count = 0;
  const std::function<void(size_t)>* task = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr first;
  unsigned seats = 0;    // helpers that may still join, under the pool's lock
  unsigned working = 0;  // helpers that joined and have not left, under the pool's lock

  void Work() {
    for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
      try {
        (*task)(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!first) first = std::current_exception();
        failed = true;
      }
    }
  }
};

// Helper threads, started as they are first needed and kept for the rest of the process, so
// that a few small tasks cost a wake-up, not a thread's start. They take no signals: those go
// to the threads that the program itself runs.
class Helpers {
 public:
  static Helpers& Get() {
    static Helpers* const helpers = new Helpers;  // never ends: its threads wait to the last
    return *helpers;
  }

  // Offers the job to `wanted` helpers, starting those not there yet; the job runs on the
  // caller meanwhile, and Withdraw ends the offer.
  void Offer(Job& job, unsigned wanted) {
    std::unique_lock lock(mutex_);
    while (threads_ < wanted) {
      sigset_t all, before;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &before);
      bool started = true;
      try {
        std::thread([this] { Serve(); }).detach();
      } catch (const std::system_error&) {
        started = false;  // no more threads to be had: those there are do the tasks
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      if (!started) break;
      ++threads_;
    }
    job.seats = std::min(wanted, threads_);
    if (job.seats == 0) return;
    jobs_.push_back(&job);
    lock.unlock();
    if (job.seats == 1) {
      offered_.notify_one();
    } else {
      offered_.notify_all();
    }
  }

  // Takes back the seats not taken, and waits for the helpers that took one to leave.
  void Withdraw(Job& job) {
    std::unique_lock lock(mutex_);
    job.seats = 0;
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
    left_.wait(lock, [&] { return job.working == 0; });
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      offered_.wait(lock, [&] { return !jobs_.empty(); });
      Job& job = *jobs_.front();
      ++job.working;
      if (--job.seats == 0) jobs_.pop_front();
      lock.unlock();
      job.Work();
      lock.lock();
      if (--job.working == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable offered_;
  std::condition_variable left_;
  std::deque<Job*> jobs_;
  unsigned threads_ = 0;
};

}  // namespace

void RunTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  Job job;
  job.count = count;
  job.task = &task;
  const unsigned helpers = static_cast<unsigned>(std::min<size_t>(threads, count)) -
                           (std::min<size_t>(threads, count) > 0 ? 1 : 0);
  if (helpers > 0) Helpers::Get().Offer(job, helpers);
  job.Work();
  if (helpers > 0) Helpers::Get().Withdraw(job);
  if (job.first) std::rethrow_exception(job.first);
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
