#pragma once
// A ZIP member's extra fields, as unzip reads them: the ZIP64 sizes of a local header, and the
// fields that would give the member another name, another mode or a link target when unzip makes it.
// Only the fields zip itself writes on Linux pass: ZIP64 sizes, the extended timestamp and the
// Info-ZIP Unix owner fields (unzip -X gives the owners back from them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keepsafe {

// What is wrong with the first field of the block that is not one of those, in words ("it has an
// Info-ZIP Unicode Path field, which gives it another name"); nothing when every field is one of
// those and the fields fill the block exactly.
std::optional<std::string> RefusedExtraField(std::string_view extra);

// The sizes a local header's ZIP64 field gives, for each of its 32-bit fields that is full (the
// original size first, then the compressed size); false when the field is missing or too short.
bool LocalZip64Sizes(std::string_view extra, std::uint64_t& size, std::uint64_t& compressedSize);

// Whether the block has a ZIP64 field: a data descriptor after such a member holds 64-bit sizes.
bool HasZip64Field(std::string_view extra);

}  // namespace keepsafe
