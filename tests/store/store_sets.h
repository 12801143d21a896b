#pragma once
// What the set store's tests share: the six archive names of a set, and a set of six made in a
// folder at a night's time.
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe::test {

inline const std::vector<std::string> Six = {"MAIN.KSA", "MSGS.KSA", "DATA.KSA",
                                             "LOGS.KSA", "MISC.KSA", "MENU.KSA"};

// A set of six in folder, each holding its name and the night, made at local time
// year-month-day 03:30.
inline void MakeSet(const std::string& folder, int year, int month, int day) {
    MakeDirectories(folder);
    struct tm made {};
    made.tm_year = year - 1900;
    made.tm_mon = month - 1;
    made.tm_mday = day;
    made.tm_hour = 3;
    made.tm_min = 30;
    made.tm_isdst = -1;
    const struct utimbuf stamp { std::mktime(&made), std::mktime(&made) };
    for (const std::string& archive : Six) {
        WriteFile(folder + "/" + archive, archive + std::to_string(day));
        ::utime((folder + "/" + archive).c_str(), &stamp);
    }
}

// A set of six in folder made at local time 2026-12-day 03:30.
inline void MakeSet(const std::string& folder, int day) {
    MakeSet(folder, 2026, 12, day);
}

}  // namespace keepsafe::test
