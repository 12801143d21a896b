/*
 * Names lie one after another in a single buffer and are reached by their offsets, so sorting
 * moves offsets and never text. Order works out a permutation and Permute applies it, which is how
 * SizedNames keeps its sizes beside the right names.
 */
#include "host/name_list.h"

#include <algorithm>
#include <numeric>

namespace keepsafe {

void NameList::Add(std::string_view name) {
    // The start is taken before the name is appended: "AB" and then "C" start at 0 and 3. Offsets
    // have 32 bits, which bounds the buffer at 4 GB.
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.append(name.data(), name.size());
    bytes_ += '\0';
}

std::string_view NameList::operator[](std::size_t i) const {
    // The length is found by looking for the NUL. A later Add may move the buffer and leave this
    // view dangling.
    return std::string_view(bytes_.data() + starts_[i]);
}

std::vector<std::uint32_t> NameList::Order() const {
    std::vector<std::uint32_t> order(starts_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return (*this)[a] < (*this)[b]; });
    return order;
}

bool NameList::IsSorted() const {
    for (std::size_t i = 1; i < starts_.size(); ++i) {
        if ((*this)[i] < (*this)[i - 1])
            return false;
    }
    return true;
}

void NameList::Sort() {
    // Only where each name starts moves; the names stay where they are in the buffer.
    std::sort(starts_.begin(), starts_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return std::string_view(bytes_.data() + a) < std::string_view(bytes_.data() + b);
    });
}

void NameList::Permute(const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> starts(order.size());
    // order[i] is the old place of the name that comes to i: starts 0, 3, 5 under order 2, 0, 1
    // become 5, 0, 3.
    for (std::size_t i = 0; i < order.size(); ++i) starts[i] = starts_[order[i]];
    starts_ = std::move(starts);
}

void NameList::ShrinkToFit() {
    bytes_.shrink_to_fit();
    starts_.shrink_to_fit();
}

void SizedNames::Sort() {
    if (names.IsSorted())
        return;
    // Taken before anything moves, as sizes must follow the same permutation.
    const std::vector<std::uint32_t> order = names.Order();
    names.Permute(order);
    std::vector<std::uint64_t> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = sizes[order[i]];
    sizes = std::move(sorted);
}

}  // namespace keepsafe
