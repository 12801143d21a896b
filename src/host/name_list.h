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
    // Room made for count names of bytes in all (their NULs besides).
    void Reserve(std::size_t count, std::size_t bytes) {
        starts_.reserve(count);
        bytes_.reserve(bytes + count);
    }
    std::size_t Count() const { return starts_.size(); }
    bool Empty() const { return starts_.empty(); }
    std::string_view operator[](std::size_t i) const;
    const char* CString(std::size_t i) const { return bytes_.data() + starts_[i]; }

  private:
    std::string bytes_;
    std::vector<std::uint32_t> starts_;
};

}  // namespace keepsafe
