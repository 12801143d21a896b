/*
 * One forward scan copies each piece between line breaks into its own string.
 */
#include "host/text_lines.h"

namespace keepsafe {

std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        // So "a\n\nb\n" gives "a", "", "b".
        start = end + 1;
    }
    return lines;
}

}  // namespace keepsafe
