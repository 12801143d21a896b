#pragma once
// The members of one archive of a restore, held from the whole set's read to the end of the restore:
// a few bytes a member beside its name. The names lie in one buffer; each member's CRC-32 and size
// (four bytes each) in arrays of their own; what few members have (a size of 4 GB or more, a
// symbolic link's mark, the file it lands on, why its way is blocked) only for those that have it.
// So an archive of a hundred thousand 8.3 names costs about 2.5 MB.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/name_list.h"

namespace keepsafe {

// The file a member lands on in its target, as it was when the set was read.
struct Landing {
    mode_t mode = 0;
    uid_t owner = 0;
    std::uint64_t blocks = 0;  // the bytes its blocks hold
    dev_t device = 0;
    ino_t inode = 0;
};

// One member as the list hands it out.
struct Member {
    std::string name;  // as stored
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool directory = false;
    bool link = false;
    // What it lands on in the target: the name of the file there (the member's own, or one the
    // same but for case), empty when nothing is there; and that file as it was.
    std::string there;
    Landing landing;
    // Why its way in the target cannot be taken (a link or a file stands on it); empty when it can.
    std::string wayBlocked;
};

class MemberList {
  public:
    // Room made for count members whose names take up to nameBytes (room not used costs no memory).
    void Reserve(std::size_t count, std::size_t nameBytes);
    void Add(std::string_view name, std::uint64_t size, std::uint32_t crc, bool link);
    std::size_t size() const { return crcs_.size(); }
    bool empty() const { return crcs_.empty(); }
    std::string_view Name(std::size_t i) const { return names_[i]; }
    bool IsDirectory(std::size_t i) const;
    bool IsLink(std::size_t i) const;
    Member operator[](std::size_t i) const;

    // Member i lands on the file there (its own name, or one the same but for case); members are
    // given their landings and blocked ways in the list's order.
    void Land(std::size_t i, std::string_view there, const Landing& landing);
    void Block(std::size_t i, std::string why);

    class Iterator {
      public:
        Iterator(const MemberList& list, std::size_t at) : list_(&list), at_(at) {}
        Member operator*() const { return (*list_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

      private:
        const MemberList* list_;
        std::size_t at_;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, size()); }

  private:
    // What the few members have, by member, in the list's order.
    template <typename T>
    using Rare = std::vector<std::pair<std::uint32_t, T>>;
    template <typename T>
    static const T* Find(const Rare<T>& rare, std::size_t i);

    NameList names_;
    std::vector<std::uint32_t> crcs_;
    std::vector<std::uint32_t> sizes_;  // the low 32 bits; the whole size of a larger one in large_
    Rare<std::uint64_t> large_;
    std::vector<std::uint32_t> links_;
    Rare<Landing> landings_;
    Rare<std::string> otherSpellings_;  // where the file landed on is named otherwise than the member
    Rare<std::string> blocked_;
};

}  // namespace keepsafe
