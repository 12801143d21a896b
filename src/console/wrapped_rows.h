#pragma once
// A line of text in rows that fit the page: the one way KeepSafe wraps what it writes below a box
// or a page.
#include <cstddef>
#include <string>
#include <vector>

namespace keepsafe {

// text in rows of at most width characters: each broken at the last blank that fits (the blank
// dropped), or cut at width when no blank past the indent fits; the rows after the first begin
// with indent blanks. An empty text is one empty row.
std::vector<std::string> WrappedRows(const std::string& text, std::size_t width, std::size_t indent = 0);

}  // namespace keepsafe
