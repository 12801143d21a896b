/*
 * Breaks text by repeatedly cutting one row off the front and indenting what is left.
 */
#include "console/wrapped_rows.h"

namespace keepsafe {

std::vector<std::string> WrappedRows(const std::string& text, std::size_t width, std::size_t indent) {
    std::vector<std::string> rows;
    std::string rest = text;
    while (rest.size() > width) {
        // The search includes position width: "hello world" at width 5 gives "hello" and "world".
        std::size_t cut = rest.rfind(' ', width);
        if (cut == std::string::npos || cut <= indent)
            cut = width;
        rows.push_back(rest.substr(0, cut));
        rest = std::string(indent, ' ') + rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
    }
    if (!rest.empty() || rows.empty())
        rows.push_back(rest);
    return rows;
}

}  // namespace keepsafe
