// Runs tasks 0..count-1 on a few threads at once: the calling thread and up to threads - 1
// more, each taking the next task not yet taken. A task must write only what is its own.
// The other threads are started when first needed and kept, waiting, for the next call.
#pragma once

#include <cstddef>
#include <functional>

namespace tools {

// Returns when every task has run. The first exception that a task throws is thrown again
// here, after all threads have ended; the tasks not yet taken then do not run.
void RunTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task);

// The cores that the machine has online, at least one; counted once in the process.
unsigned Cores();

// At most `threads`, but no more than the address space that the process may still take
// leaves room for (ulimit -v): each thread takes a stack and an arena of the allocator's,
// some tens of MiB, and at least one.
unsigned ThreadsThatFit(unsigned threads);

}  // namespace tools
