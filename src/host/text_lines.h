#pragma once
// The lines of a program's words as they came through a pipe.
#include <string>
#include <string_view>
#include <vector>

namespace keepsafe {

// Each line of text without its line break; a last line without one counts too.
std::vector<std::string> TextLines(std::string_view text);

}  // namespace keepsafe
