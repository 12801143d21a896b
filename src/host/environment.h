#pragma once
// The variables a program starts with, by name: this process's own as it started (main reads
// them once), or the ones a test gives.
#include <map>
#include <string>
#include <vector>

namespace keepsafe {

using Environment = std::map<std::string, std::string>;

// This process's environment as it is now.
Environment ProcessEnvironment();
// A variable's value, empty when it is not set; isSet, when given, tells whether it is.
std::string VariableOf(const Environment& environment, const std::string& name, bool* isSet = nullptr);
// "NAME=value" each, in the order of the names: the environment vector of a program to start.
std::vector<std::string> EnvironmentEntries(const Environment& environment);

}  // namespace keepsafe
