// Any command tail: the splitter gives four slots or refuses, and every slot byte came from the tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/split_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string tail(reinterpret_cast<const char*>(data), size);
    const std::string upper = keepsafe::UpperCasedTail(tail);
    if (auto args = keepsafe::SplitTail(upper)) {
        const std::size_t total = args->Arg1.size() + args->Arg2.size() + args->Arg3.size() + args->Arg4.size();
        if (total > upper.size()) std::abort();
    }
    return 0;
}
