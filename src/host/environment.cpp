/*
 * Turns the process's environment block into a map and back into "NAME=value" strings, with a
 * lookup that can tell an unset variable from an empty one.
 */
#include "host/environment.h"

extern char** environ;

namespace keepsafe {

Environment ProcessEnvironment() {
    Environment variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The first equals sign splits, so "A=b=c" gives A the value "b=c". Of two entries with
        // one name, emplace keeps the first.
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

std::string VariableOf(const Environment& environment, const std::string& name, bool* isSet) {
    const auto found = environment.find(name);
    if (isSet != nullptr)
        *isSet = found != environment.end();
    return found != environment.end() ? found->second : "";
}

std::vector<std::string> EnvironmentEntries(const Environment& environment) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace keepsafe
