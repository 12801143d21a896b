/*
 * Folds case by its own byte ranges, so the locale has no say; the string functions go byte by
 * byte through the one-character ones.
 */
#include "host/ascii_case.h"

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
    // Folding never changes a length, so unequal sizes settle it.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    }
    return true;
}

}  // namespace keepsafe
