/*
 * Folds letter case and splits command lines by plain byte comparisons, so the result does not
 * depend on the host's locale. The string versions work on their own copy and leave the caller's
 * text alone.
 */
#include "dos/kernel/ascii.h"

namespace keepsafe {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperCase(std::string text) {
    for (char& c : text) c = UpperAscii(c);
    return text;
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t SkipBlanks(const std::string& text, std::size_t from) {
    while (from < text.size() && IsBlank(text[from])) ++from;
    return from;
}

// From position 0 in "  copy a.txt" this returns "copy" and moves position to 6; the next call
// returns "a.txt". An empty result means no word is left. position must not exceed text.size(), or
// substr throws.
std::string NextWord(const std::string& text, std::size_t& position) {
    const std::size_t start = SkipBlanks(text, position);
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    position = end;
    return text.substr(start, end - start);
}

}  // namespace keepsafe
