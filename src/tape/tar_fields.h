#pragma once
// The fields of one 512-byte tar header, and the records of a PAX extended header, read with every
// length held to the bytes there are.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/result.h"
#include "tape/tar_reader.h"

namespace keepsafe {

using PaxRecords = std::vector<std::pair<std::string, std::string>>;

// A numeric field: octal digits (leading spaces, then a space or NUL after them), or base-256 (its
// first byte's high bit set). A failure for a field that is neither, or a negative number.
Result<std::uint64_t> TarNumber(std::string_view field);
// The same, a negative base-256 number allowed (a time before 1970).
Result<std::int64_t> TarSignedNumber(std::string_view field);
// A text field: its bytes up to the first NUL.
std::string TarText(std::string_view field);
// A block of NULs only: the end of the archive.
bool IsZeroBlock(std::string_view block);
// The header decoded: the checksum held to it, the ustar prefix joined to the name, the numbers
// read, the kind its typeflag gives. A failure names the damage.
Result<TapeMember> DecodeHeader(std::string_view block);
// Whether an old GNU sparse header is followed by blocks of more sparse entries (and, for such a
// block, whether another follows it).
bool SparseExtended(std::string_view block);
bool SparseBlockExtended(std::string_view block);
// The records of a PAX extended header ("LENGTH KEY=VALUE\n" each), added to records.
Outcome ReadPaxRecords(std::string_view data, PaxRecords& records);
// The records of path, linkpath, size, uid, gid, mode and mtime put over the member's own fields;
// a member described as a GNU sparse file is of another kind (its name lies elsewhere).
Outcome ApplyPaxRecords(const PaxRecords& records, TapeMember& member);

}  // namespace keepsafe
