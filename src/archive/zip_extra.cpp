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

std::optional<std::string> RefusedExtraField(std::string_view extra) {
    std::size_t at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4)
            return "its extra field is cut short";
        const std::uint64_t id = Little(extra, at, 2);
        const std::size_t length = static_cast<std::size_t>(Little(extra, at + 2, 2));
        if (length > extra.size() - at - 4)
            return "its extra field is cut short";
        if (const char* what = WhatItDoes(id); what != nullptr) {
            if (*what != '\0')
                return std::string("it has ") + what;
            char text[64];
            std::snprintf(text, sizeof text, "it has an extra field of id 0x%04X, which zip does not write",
                          static_cast<unsigned>(id));
            return std::string(text);
        }
        at += 4 + length;
    }
    return std::nullopt;
}

bool LocalZip64Sizes(std::string_view extra, std::uint64_t& size, std::uint64_t& compressedSize) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint64_t id = Little(extra, at, 2);
        const std::size_t length = static_cast<std::size_t>(Little(extra, at + 2, 2));
        if (length > extra.size() - at - 4)
            return false;
        if (id == Zip64Id) {
            std::size_t field = at + 4;
            const std::size_t end = field + length;
            for (std::uint64_t* value : {&size, &compressedSize}) {
                if (*value != Full32)
                    continue;
                if (field + 8 > end)
                    return false;
                *value = Little(extra, field, 8);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return false;
}

bool HasZip64Field(std::string_view extra) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        if (Little(extra, at, 2) == Zip64Id)
            return true;
        at += 4 + static_cast<std::size_t>(Little(extra, at + 2, 2));
    }
    return false;
}

}  // namespace keepsafe
