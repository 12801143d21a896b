/*
 * Chooses a thread count and runs one function on that many threads, the calling thread among
 * them.
 */
#include "host/side_by_side.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "host/host_capacity.h"

namespace keepsafe {

unsigned ThreadsWorth(unsigned most, std::uint64_t worth) {
    // With 8 cores, most 4 and worth 0, the minimum is 0 and the result 1.
    return static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>({UsableCores(), most, worth})));
}

void WorkSideBySide(unsigned threads, const std::function<void()>& work) {
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            // Each helper gets its own copy of work, so whatever it captures by value is not
            // shared.
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the ones there read the rest
        }
    }
    try {
        work();
    } catch (...) {
        for (std::thread& helper : helpers) helper.join();
        throw;
    }
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace keepsafe
