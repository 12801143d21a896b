#pragma once
// The ZIP part of an archive check: the members listed as unzip finds them, each local header held
// to its central entry, and each member's data read back here once.
#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "archive/check_parts.h"

namespace keepsafe {

// Lists the ZIP's members and reads each one's data back here; what this reader does not unpack
// is left to the tester, or, for a restore, is a problem.
Listed ListAndReadZip(const ArchiveCheck& check, ArchiveFile& file, ExpectedFiles& expected,
                      Problems& problems, ArchiveVerdict& verdict);

}  // namespace keepsafe
