#pragma once
// One piece of work done on several threads at once: each runs the same work, which takes its share
// of a common list (a run of members or files at a time) until the list is done.
#include <cstdint>
#include <functional>

namespace keepsafe {

// The threads a job is worth: the cores this process may run on, but at most most and at most
// worth (what the job itself says it is worth: fewer files are read sooner than a thread starts);
// at least 1.
unsigned ThreadsWorth(unsigned most, std::uint64_t worth);

// work run on this thread and on threads - 1 more beside it (fewer when no thread is to be had: the
// others do their share). Returns once every one has ended; every thread started is joined before
// an exception of this thread's work goes on, so that none is left to end the process.
void WorkSideBySide(unsigned threads, const std::function<void()>& work);

}  // namespace keepsafe
