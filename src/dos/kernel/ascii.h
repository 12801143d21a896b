#pragma once
// The ASCII rules DOS applies to names and command lines: letter case folded for a-z alone (the
// basement's one rule, host/ascii_case.h), blanks that are a space or a tab.
#include <cstddef>
#include <string>

#include "host/ascii_case.h"

namespace keepsafe {

// A blank between the words of a command line: space or tab.
bool IsBlank(char c);
// The position of the first byte at or after from that is not a blank (text.size() when none).
std::size_t SkipBlanks(const std::string& text, std::size_t from);
// The word (a run of bytes that are not blanks) starting at or after position, blanks before it
// skipped; position ends just after it.
std::string NextWord(const std::string& text, std::size_t& position);

}  // namespace keepsafe
