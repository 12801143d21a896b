// Any bytes through the console driver, in two writes: the cursor always stays on the display.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/ansi_driver.h"
#include "console/display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keepsafe::Display display;
    keepsafe::AnsiDriver driver(display);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t half = size / 2;
    driver.Write(bytes.substr(0, half));
    driver.Write(bytes.substr(half));
    if (display.cursorRow < 1 || display.cursorRow > keepsafe::DisplayRows || display.cursorColumn < 1 ||
        display.cursorColumn > keepsafe::DisplayColumns)
        std::abort();
    return 0;
}
