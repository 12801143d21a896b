/*
 * Keeps the members as parallel arrays sharing one index, with rare facts in side lists of index
 * and value. Add fills the arrays, Land and Block add what was found in the target, and operator[]
 * gathers it all into a Member by value. The side lists are searched by halves, so they must be
 * filled in rising index order.
 */
#include "restore/member_list.h"

#include <algorithm>
#include <limits>

namespace keepsafe {

template <typename T>
const T* MemberList::Find(const Rare<T>& rare, std::size_t i) {
    // Stops at the first entry not below i: with entries for 3 and 9, asking for 5 stops at 9,
    // which does not match, and gives null.
    const auto at = std::lower_bound(
        rare.begin(), rare.end(), i,
        [](const std::pair<std::uint32_t, T>& each, std::size_t wanted) { return each.first < wanted; });
    return at != rare.end() && at->first == i ? &at->second : nullptr;
}

void MemberList::Reserve(std::size_t count, std::size_t nameBytes) {
    names_.Reserve(count, nameBytes);
    crcs_.reserve(count);
    sizes_.reserve(count);
}

void MemberList::Add(std::string_view name, std::uint64_t size, std::uint32_t crc, bool link) {
    // Taken before crcs_ grows, so it is the new member's own index.
    const auto index = static_cast<std::uint32_t>(crcs_.size());
    names_.Add(name);
    crcs_.push_back(crc);
    // The cast keeps the low 32 bits: 5,000,000,000 is stored as 705,032,704, and large_ holds the
    // whole size.
    sizes_.push_back(static_cast<std::uint32_t>(size));
    if (size > std::numeric_limits<std::uint32_t>::max())
        large_.emplace_back(index, size);
    if (link)
        links_.push_back(index);
}

bool MemberList::IsDirectory(std::size_t i) const {
    const std::string_view name = names_[i];
    return !name.empty() && name.back() == '/';
}

bool MemberList::IsLink(std::size_t i) const {
    return std::binary_search(links_.begin(), links_.end(), static_cast<std::uint32_t>(i));
}

Member MemberList::operator[](std::size_t i) const {
    Member member;
    member.name = std::string(names_[i]);
    const std::uint64_t* large = Find(large_, i);
    member.size = large ? *large : sizes_[i];
    member.crc = crcs_[i];
    member.directory = IsDirectory(i);
    member.link = IsLink(i);
    if (const Landing* landing = Find(landings_, i)) {
        const std::string* other = Find(otherSpellings_, i);
        // A landing without another spelling means the file there bears the member's own name.
        member.there = other ? *other : member.name;
        member.landing = *landing;
    }
    if (const std::string* why = Find(blocked_, i))
        member.wayBlocked = *why;
    return member;
}

void MemberList::Land(std::size_t i, std::string_view there, const Landing& landing) {
    landings_.emplace_back(static_cast<std::uint32_t>(i), landing);
    if (there != names_[i])
        otherSpellings_.emplace_back(static_cast<std::uint32_t>(i), std::string(there));
}

void MemberList::Block(std::size_t i, std::string why) {
    blocked_.emplace_back(static_cast<std::uint32_t>(i), std::move(why));
}

}  // namespace keepsafe
