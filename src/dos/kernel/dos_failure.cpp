/*
 * Joins an operation, a path and an optional reason into the one-line message of a failure.
 */
#include "dos/kernel/dos_failure.h"

namespace keepsafe {

std::string FailureText(const std::string& operation, const std::string& path, const std::string& reason) {
    std::string text = operation + ": " + path;
    if (!reason.empty())
        text += " (" + reason + ")";
    return text;
}

}  // namespace keepsafe
