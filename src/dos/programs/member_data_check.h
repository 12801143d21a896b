#pragma once
// Reading every member of a finished archive back in this process: each member's data unpacked
// and its CRC-32 and length held against what the archive records for it.
#include <string>

namespace keepsafe {

enum class DataCheck {
    Sound,           // every member's data read back whole and right
    Faulty,          // a member's data is damaged, cut short or not where the archive says
    LeftToArchiver,  // something this reader does not unpack (a method, encryption, a volume set)
};

struct DataVerdict {
    DataCheck check = DataCheck::Sound;
    std::string reason;  // for Faulty and LeftToArchiver: which member and what, in words
};

DataVerdict CheckZipData(const std::string& hostPath);
DataVerdict CheckArjData(const std::string& hostPath);

}  // namespace keepsafe
