/*
 * Reads a member's extra block, a run of fields that each hold a 16-bit id, a 16-bit length and
 * that many bytes of data. One walk does the stepping and the bounds checks, and the other
 * functions hand it a callback that returns false once it has its answer. Fields after that point
 * are not looked at, so a lookup does not notice damage there, while RefusedExtraField reads a
 * block it accepts to its end.
 */
#include "archive/zip_extra.h"

#include <cstdio>

#include "archive/archive_file.h"

namespace keepsafe {

namespace {

constexpr std::uint64_t Full32 = 0xFFFFFFFFu;
constexpr std::uint64_t Zip64Id = 0x0001;

// What unzip 6.0 would make of a field this program refuses, by its id; null for one it keeps.
const char* WhatItDoes(std::uint64_t id) {
    switch (id) {
        case Zip64Id:  // the sizes and offset too large for their 32-bit fields
        case 0x5455:   // extended timestamp
        case 0x7875:   // Info-ZIP Unix UID/GID
        case 0x5855:   // Info-ZIP Unix, the old form: times and owners
        case 0x7855:   // Info-ZIP Unix, the second form: owners
            return nullptr;
        case 0x7075:
            return "an Info-ZIP Unicode Path field, which gives it another name";
        case 0x756e:
            return "an ASi Unix field, which gives it a mode and a link target";
        case 0x000d:
            return "a PKWARE Unix field, which gives it owners and a link target";
        case 0x6375:
            return "an Info-ZIP Unicode Comment field";
        case 0x000a:
            return "an NTFS field";
        case 0x0009:
        case 0x4453:
            return "a field of attributes or access rights of another system";
        default:
            return "";  // one zip does not write: named by its id
    }
}

}  // namespace

bool ForEachExtraField(std::string_view extra,
                       const std::function<bool(std::uint64_t, std::string_view)>& each) {
    for (std::size_t at = 0; at < extra.size();) {
        if (extra.size() - at < 4)
            return false;
        const std::size_t length = static_cast<std::size_t>(Little(extra, at + 2, 2));
        // The test above has left at least four bytes, so the subtraction cannot wrap.
        if (length > extra.size() - at - 4)
            return false;
        if (!each(Little(extra, at, 2), extra.substr(at + 4, length)))
            return true;
        at += 4 + length;
    }
    return true;
}

// Values are overwritten in place. With size and offset full but not the compressed size, a
// 16-byte field gives bytes 0 to 7 to size and 8 to 15 to offset, and left is 0. On false, left is
// not set, and values before the one that did not fit may already be changed.
bool Zip64Values(std::string_view extra, std::initializer_list<std::uint64_t*> values, std::size_t& left) {
    std::optional<std::string_view> field;
    // The first ZIP64 field counts. The walk's own result is ignored, so damage before that field
    // shows as no field.
    ForEachExtraField(extra, [&field](std::uint64_t id, std::string_view data) {
        if (id == Zip64Id)
            field = data;
        return !field;
    });
    if (!field)
        return false;
    std::size_t at = 0;
    for (std::uint64_t* value : values) {
        if (*value != Full32)
            continue;
        if (field->size() - at < 8)
            return false;
        *value = Little(*field, at, 8);
        at += 8;
    }
    left = field->size() - at;
    return true;
}

std::optional<std::string> RefusedExtraField(std::string_view extra) {
    std::optional<std::string> refused;
    const bool whole = ForEachExtraField(extra, [&refused](std::uint64_t id, std::string_view) {
        const char* what = WhatItDoes(id);
        if (what == nullptr)
            return true;
        if (*what != '\0') {
            refused = std::string("it has ") + what;
        } else {
            // An id has 16 bits, so four hex digits are enough, and the text is 60 characters and
            // its terminator.
            char text[64];
            std::snprintf(text, sizeof text, "it has an extra field of id 0x%04X, which zip does not write",
                          static_cast<unsigned>(id));
            refused = std::string(text);
        }
        return false;
    });
    // A walk stopped by a refusal counts as whole, so this is reached only when every field read
    // was one to keep.
    if (!refused && !whole)
        return "its extra field is cut short";
    return refused;
}

bool LocalZip64Sizes(std::string_view extra, std::uint64_t& size, std::uint64_t& compressedSize) {
    std::size_t left = 0;
    return Zip64Values(extra, {&size, &compressedSize}, left);
}

bool HasZip64Field(std::string_view extra) {
    bool found = false;
    ForEachExtraField(extra, [&found](std::uint64_t id, std::string_view) {
        found = id == Zip64Id;
        return !found;
    });
    return found;
}

}  // namespace keepsafe
