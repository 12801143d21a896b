/*
 * Appends each name to one buffer and finds it again by its start offset, reading to its NUL.
 */
#include "host/name_list.h"

namespace keepsafe {

void NameList::Add(std::string_view name) {
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.append(name.data(), name.size());
    bytes_ += '\0';
}

std::string_view NameList::operator[](std::size_t i) const {
    return std::string_view(bytes_.data() + starts_[i]);
}

}  // namespace keepsafe
