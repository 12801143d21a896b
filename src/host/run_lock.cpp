/*
 * LockDirectory opens the directory and asks for an exclusive flock without waiting. The open
 * descriptor is the lock, so closing it, in the destructor or when another lock is moved in, lets
 * it go; a move leaves -1 behind so that it is closed once. When the lock is taken elsewhere,
 * Holder searches /proc/locks for the words of the failure.
 */
#include "host/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace keepsafe {

namespace {

// The process /proc/locks names as holding an flock on the file, and its command line.
std::string Holder(const struct stat& st) {
    char file[64];
    // Spelled as /proc/locks does it, device numbers in hex and inode in decimal: device 8, 1 and
    // inode 1234 give "08:01:1234".
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, advisory, mode, pid, where;
        // A process still waiting for a lock has "->" as its second word, so its line is passed
        // over.
        if (!(words >> number >> kind >> advisory >> mode >> pid >> where) || kind != "FLOCK" ||
            where != file)
            continue;
        std::ifstream commandLine("/proc/" + pid + "/cmdline", std::ios::binary);
        std::string arguments((std::istreambuf_iterator<char>(commandLine)),
                              std::istreambuf_iterator<char>());
        while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
        // The arguments are parted by NULs, which become spaces once those at the end are gone.
        // Nothing is left when the command line cannot be read, and the process number then stands
        // alone.
        for (char& c : arguments) {
            if (c == '\0')
                c = ' ';
        }
        return "held by process " + pid + (arguments.empty() ? "" : ": " + arguments);
    }
    return "held by another process";
}

}  // namespace

RunLock::~RunLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<RunLock> LockDirectory(const HostPath& directory) {
    RunLock lock;
    // An flock belongs to the open file, so a program started with this descriptor would keep the
    // lock alive; O_CLOEXEC prevents that.
    lock.fd_ = ::open(directory.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd_ < 0)
        return SystemFailure(errno);
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0)
        return lock;
    const int error = errno;
    if (error != EWOULDBLOCK)
        return RunLock();  // no locks here: nothing to hold
    struct stat st {};
    ::fstat(lock.fd_, &st);
    return Failure{Holder(st), EWOULDBLOCK};
}

}  // namespace keepsafe
