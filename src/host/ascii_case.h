#pragma once
// Letter case as DOS folds it, the one rule of the program: a-z and A-Z alone are the same letters;
// every other byte (those above 127 included) is left as it is.
#include <string>

namespace keepsafe {

char UpperAscii(char c);
char LowerAscii(char c);
std::string UpperCase(std::string text);
std::string LowerCase(std::string text);
// Equal when a-z and A-Z are taken as the same letters.
bool SameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace keepsafe
