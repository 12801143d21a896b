#pragma once
// How a failing Linux call reads as a DOS failure: the DOS name of the failure, by errno.
#include <string>

namespace keepsafe {

// The name of a failed open, delete or rename of hostPath: "File not found" when only the last
// component is missing, "Path not found" when a directory on the way is, "Access denied" when
// the system refused, "Disk full" when no space was left.
std::string FileFailureName(int error, const std::string& hostPath);

// The name of a failed write: "Disk full" (no space or quota left) or "Write fault".
std::string WriteFailureName(int error);

// strerror for errno, as the reason of a failure.
std::string ReasonOf(int error);

}  // namespace keepsafe
