#pragma once
// The fuzzer's input as a file of its own for this process (under TMPDIR, else /tmp), written
// afresh for each input: for the readers that take a path, and the programs that are handed one.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace keepsafe_fuzz {

// The path of this process's input file, name and suffix in it; the same for every input.
inline std::string InputPath(const char* name, const char* suffix) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keepsafe-fuzz-" + name + "-" +
           std::to_string(::getpid()) + suffix;
}

// data written to path, whole, or the fuzzer stops: an input not written would test nothing.
inline void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

}  // namespace keepsafe_fuzz
