/*
 * Splits a command line into words by index: SkipBlanks finds a word's start and NextWord advances
 * the caller's position past it, so repeated calls walk the text.
 */
#include "dos/kernel/ascii.h"

namespace keepsafe {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t SkipBlanks(const std::string& text, std::size_t from) {
    while (from < text.size() && IsBlank(text[from])) ++from;
    return from;
}

// At the end of the text the word is empty.
std::string NextWord(const std::string& text, std::size_t& position) {
    const std::size_t start = SkipBlanks(text, position);
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    position = end;
    return text.substr(start, end - start);
}

}  // namespace keepsafe
