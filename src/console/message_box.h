#pragma once
// The framed message box that ends every failure and result, with its two tones.
#include <optional>
#include <string>

#include "console/console.h"
#include "dos/dos_services.h"

namespace keepsafe {

struct MessageBoxSpec {
    std::string title;
    int titleColumn = 30;  // 30, or 35 for the short title "Error!"
    int titleColour = 30;  // 0-31
    std::string line1;
    std::optional<std::string> line2;
    int textColour = 15;
    bool clearToBlack = false;
    bool tonesAfterText = false;
};

void MessageBox(Console& console, DosServices& dos, const MessageBoxSpec& box);
void BoxTones(DosServices& dos);  // 198 Hz for 5 ticks, then 258 Hz for 5 ticks

}  // namespace keepsafe
