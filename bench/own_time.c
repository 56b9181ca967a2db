// Preloaded into the vort process of a benchmark run: when it exits, appends its own CPU time
// (not its children's) to the file that VORT_BENCH_OWN_TIME names, as "user_us system_us".
// The programs it starts do not inherit the preload.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

__attribute__((constructor)) static void Detach(void) { unsetenv("LD_PRELOAD"); }

__attribute__((destructor)) static void Report(void) {
  const char* path = getenv("VORT_BENCH_OWN_TIME");
  if (path == NULL) return;
  struct rusage self;
  if (getrusage(RUSAGE_SELF, &self) != 0) return;
  char line[64];
  const int length = snprintf(line, sizeof line, "%lld %lld\n",
                              (long long)self.ru_utime.tv_sec * 1000000 + self.ru_utime.tv_usec,
                              (long long)self.ru_stime.tv_sec * 1000000 + self.ru_stime.tv_usec);
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, (size_t)length) < 0) {
  }
  close(fd);
}
