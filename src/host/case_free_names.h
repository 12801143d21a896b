#pragma once
// The names of one directory looked up without regard to ASCII letter case, as DOS looks them up:
// the directory is read once, when the first name is asked, and its names held in one buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_path.h"
#include "host/name_list.h"

namespace keepsafe {

// a and b the same but for the letter case of a to z.
bool SameButForCase(std::string_view a, std::string_view b);

class CaseFreeNames {
  public:
    explicit CaseFreeNames(HostPath directory) : directory_(std::move(directory)) {}
    // The entry whose name is name but for letter case, the first in byte order where several
    // are; none when there is no such entry.
    std::optional<std::string> Find(std::string_view name);
    // Whether the directory could be read to its end: only then does no match say that no entry
    // of that name is there.
    bool ReadWhole();

  private:
    void ReadOnce();

    HostPath directory_;
    bool read_ = false;
    bool whole_ = false;
    NameList names_;
    std::vector<std::uint32_t> byFoldedName_;
};

}  // namespace keepsafe
