#pragma once
// One run at a time: an advisory lock (flock) on a directory itself, held while the run lasts, so
// that a second run on the same BBS or into the same destination ends at once. Nothing is written
// to take it, and the system lets it go when the process ends, however it ends.
#include <string>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

class RunLock {
  public:
    RunLock() = default;
    ~RunLock();
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

  private:
    friend Result<RunLock> LockDirectory(const HostPath& directory);
    int fd_ = -1;
};

// The lock on directory, taken at once or not at all. When another process holds it, the failure
// names that process ("held by process 4711: keepsafe -M1 D:\NIGHTLY\") as far as the system
// tells; error is then EWOULDBLOCK. A file system without locks is no failure: the lock is then
// not held, and the result is a lock that holds nothing.
Result<RunLock> LockDirectory(const HostPath& directory);

}  // namespace keepsafe
