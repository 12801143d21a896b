/*
 * Measures free bytes with statvfs and leaves the register values to Function36ForFreeBytes.
 */
#include "platform/host_disk_space.h"

#include <sys/statvfs.h>

#include <cstdint>

#include "dos/dos_services.h"

namespace keepsafe {

Function36Answer HostDiskSpace::AskFunction36(const std::string& hostDirectory) {
    struct statvfs fs {};
    if (::statvfs(hostDirectory.c_str(), &fs) != 0)
        return Function36Answer{};
    // f_bavail counts units of f_frsize; widening both first keeps the product in 64 bits.
    const std::uint64_t freeBytes =
        static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
    return Function36ForFreeBytes(freeBytes);
}

}  // namespace keepsafe
