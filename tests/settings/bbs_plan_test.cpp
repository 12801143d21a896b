/*
 * Checks how PlanBbsDirectories turns the six configured entries into host paths and DOS names
 * before a backup. Entries are resolved in the backup's order, Main, Msgs, Data, Logs, Misc, Menu,
 * and the directory reached by one is the starting point of a relative next one. The first test
 * covers walks in which every entry resolves; the second mixes in bad entries and checks that each
 * problem stays with its own entry while the walk goes on. Results are stored in file order, where
 * Misc precedes Logs.
 */
#include "settings/bbs_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::MakeDirectories;
using test::TempDir;

// Each entry resolved as the backup walks them: a relative entry from the directory the entry
// before (in the backup's order, the logs before the miscellaneous) left current.
TEST(PlanBbsDirectories, RelativeEntriesFollowTheBackupsWalk) {
    TempDir root;
    for (const char* name : {"RG/MSGS", "RG/DATA", "RG/MISC", "RG/LOGS", "RG/MENUS", "RG/LOGS/OLD"})
        MakeDirectories(root / name);
    // Drive C is the temporary root, so C:\RG\MSGS is RG/MSGS under it on the host.
    const DrivePaths paths("C=" + root.path(), root / "RG");
    struct Case {
        const char* what;
        BbsDirectories entries;
        std::vector<std::string> hosts;  // relative to the root, in file order
        std::vector<std::string> dosNames;
    };
    // In the last case GONE does not exist, yet ..\DATA is still taken from C:\RG\GONE and leads
    // to C:\RG\DATA.
    const std::vector<Case> cases = {
        {"absolute entries are their own names",
         {"C:\\RG", "C:\\RG\\MSGS", "C:\\RG\\DATA", "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENUS"},
         {"RG", "RG/MSGS", "RG/DATA", "RG/MISC", "RG/LOGS", "RG/MENUS"},
         {"C:\\RG", "C:\\RG\\MSGS", "C:\\RG\\DATA", "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENUS"}},
        {"each relative entry from the one before it",
         {"C:\\RG", "MSGS", "..\\DATA", "..\\MISC", "..\\LOGS", "..\\MENUS"},
         {"RG", "RG/MSGS", "RG/DATA", "RG/MISC", "RG/LOGS", "RG/MENUS"},
         {"C:\\RG", "C:\\RG\\MSGS", "C:\\RG\\DATA", "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENUS"}},
        {"the miscellaneous entry after the logs one, as the backup visits them",
         {"C:\\RG", "C:\\RG\\MSGS", "C:\\RG\\DATA", "..\\MISC", "C:\\RG\\LOGS", "..\\MENUS"},
         {"RG", "RG/MSGS", "RG/DATA", "RG/MISC", "RG/LOGS", "RG/MENUS"},
         {"C:\\RG", "C:\\RG\\MSGS", "C:\\RG\\DATA", "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENUS"}},
        {"a directory still to be made: the walk goes on from where it leads",
         {"C:\\RG", "GONE", "..\\DATA", "..\\MISC", "..\\LOGS", "..\\MENUS"},
         {"RG", "RG/GONE", "RG/DATA", "RG/MISC", "RG/LOGS", "RG/MENUS"},
         {"C:\\RG", "C:\\RG\\GONE", "C:\\RG\\DATA", "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENUS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No destination is given, so no entry gets an archive path, as the last check of the loop
        // confirms.
        const BbsPlan plan = PlanBbsDirectories(c.entries, paths, nullptr);
        for (std::size_t i = 0; i < 6; ++i) {
            // Fatal on failure, because the next line takes the value, which only a resolved entry
            // has.
            ASSERT_TRUE(plan.directories[i].host) << i << ": " << plan.directories[i].host.Reason();
            EXPECT_EQ(plan.directories[i].host.Value().Str(), root / c.hosts[i]) << i;
            EXPECT_EQ(plan.directories[i].dosName, c.dosNames[i]) << i;
            EXPECT_FALSE(plan.directories[i].archive.has_value());
        }
    }
}

TEST(PlanBbsDirectories, WhatTheBackupWouldMeetIsKeptWithTheEntry) {
    TempDir root;
    for (const char* name : {"RG/MSGS", "RG/DATA", "RG/MISC", "RG/LOGS", "RG/MENU", "DEST"})
        MakeDirectories(root / name);
    const DrivePaths paths("C=" + root.path(), root / "RG");
    // One entry for each outcome: Msgs resolves but cannot be entered, Data is empty, Misc names a
    // drive that is not mapped, and Menu is relative.
    const BbsDirectories entries{"C:\\RG", "C:\\RG\\NONE", "", "Q:\\MISC", "C:\\RG\\LOGS", "MENU"};
    const std::string destination = "C:\\DEST\\";
    const BbsPlan plan = PlanBbsDirectories(entries, paths, &destination);
    EXPECT_TRUE(plan[BbsEntry::Main].entered);
    EXPECT_EQ(plan[BbsEntry::Msgs].entered.Reason(),
              "Path not found: C:\\RG\\NONE (No such file or directory)");
    EXPECT_TRUE(plan[BbsEntry::Msgs].host);
    // The two spaces after the colon are right: the empty entry's name stands between them.
    EXPECT_EQ(plan[BbsEntry::Data].host.Reason(), "Path not found:  (no directory is named)");
    EXPECT_FALSE(plan[BbsEntry::Data].entered);
    EXPECT_FALSE(plan[BbsEntry::Misc].host);
    EXPECT_NE(plan[BbsEntry::Misc].host.Reason().find("Invalid drive specification: Q:\\MISC"),
              std::string::npos);
    // MENU after LOGS, then MISC: relative to the logs directory.
    ASSERT_TRUE(plan[BbsEntry::Menu].host);
    // RG/MENU exists, but Misc failed and moved nothing, so the walk is still in C:\RG\LOGS and
    // MENU becomes C:\RG\LOGS\MENU.
    EXPECT_EQ(plan[BbsEntry::Menu].host.Value().Str(), root / "RG/LOGS/MENU");
    // Two questions in one: whether an archive was planned at all, and whether its path could be
    // resolved.
    ASSERT_TRUE(plan[BbsEntry::Logs].archive && *plan[BbsEntry::Logs].archive);
    EXPECT_EQ(plan[BbsEntry::Logs].archive->Value().Str(), root / "DEST/LOGS.KSA");
    // Main, Msgs, Logs and Menu have a host path; Data and Misc do not. Msgs counts although it
    // cannot be entered.
    EXPECT_EQ(plan.Resolved().size(), 4u);
}

}  // namespace
}  // namespace keepsafe
