// Any bytes as KEEPSAFE.CFG: the entry reader must end, and never read past the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/kernel/read_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keepsafe::StringSource source(std::string(reinterpret_cast<const char*>(data), size));
    for (int entry = 0; entry < 64; ++entry) {
        if (!keepsafe::ReadEntry(source))
            break;
    }
    return 0;
}
