#pragma once
// Many file names held in one buffer, each ended by a NUL (so that each is also a C string; a file
// name never holds one), and where each starts: a directory of a hundred thousand files costs
// little more than its names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keepsafe {

class NameList {
  public:
    void Add(std::string_view name);
    std::size_t Count() const { return starts_.size(); }
    bool Empty() const { return starts_.empty(); }
    std::string_view operator[](std::size_t i) const;
    const char* CString(std::size_t i) const { return bytes_.data() + starts_[i]; }
    // Into byte order.
    void Sort();
    // The places in byte order of the names, the list itself left as it is; and the list put in an
    // order so given, for lists kept beside it by the same places.
    std::vector<std::uint32_t> Order() const;
    void Permute(const std::vector<std::uint32_t>& order);
    bool IsSorted() const;
    void ShrinkToFit();

  private:
    std::string bytes_;
    std::vector<std::uint32_t> starts_;
};

// The names and sizes of the files handed to an archiver, by the same places.
struct SizedNames {
    NameList names;
    std::vector<std::uint64_t> sizes;
    void Add(std::string_view name, std::uint64_t size) {
        names.Add(name);
        sizes.push_back(size);
    }
    std::size_t Count() const { return names.Count(); }
    // Both into the byte order of the names.
    void Sort();
};

}  // namespace keepsafe
