#pragma once
// A ZIP member's extra fields, as unzip reads them: the ZIP64 sizes of a local header, and the
// fields that would give the member another name, another mode or a link target when unzip makes it.
// Only the fields zip itself writes on Linux pass: ZIP64 sizes, the extended timestamp and the
// Info-ZIP Unix owner fields (unzip -X gives the owners back from them).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace keepsafe {

// Each field of the block in turn, its id and its data, for as long as each returns true. False
// when the fields do not fill the block exactly (one runs past its end, or bytes too few for a
// field's id and length are left) before each stopped.
bool ForEachExtraField(std::string_view extra,
                       const std::function<bool(std::uint64_t, std::string_view)>& each);

// The ZIP64 field's values, in their order, each only for one of values whose 32-bit field is full
// (0xFFFFFFFF); left: the field's bytes after them. False when the block has no ZIP64 field, or it
// is too short for them.
bool Zip64Values(std::string_view extra, std::initializer_list<std::uint64_t*> values, std::size_t& left);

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
