// The nightly settings from the environment, read at the start of a backup or a check: the whole
// program in-process, so that a refused value is seen as the sysop sees it.
#include "settings/night_settings.h"

#include <gtest/gtest.h>

#include "driver/startup.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::ScopedEnvironment;
using test::TempDir;
using test::TestProgram;

struct SampleBbs {
    TempDir dir;
    SampleBbs() {
        std::string six;
        for (const char* d : {"", "/MSGS", "/DATA", "/MISC", "/LOGS", "/MENU"}) {
            test::MakeDirectories(dir / ("MAIN" + std::string(d)));
            six += dir / ("MAIN" + std::string(d)) + "\r\n";
        }
        test::WriteFile(dir / "MAIN/KEEPSAFE.CFG", six);
        test::WriteFile(dir / "MAIN/RENEGADE.DAT", "renegade");
        test::MakeDirectories(dir / "DEST");
    }
};

std::string Screen(const TestProgram& program) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += program.Row(row) + "\n";
    return all;
}

TEST(NightSettings, NoneSetIsOneNightAndNoCopy) {
    SampleBbs bbs;
    TestProgram program(bbs.dir / "MAIN");
    const NightSettings settings = ReadNightSettings(program.ctx.dos);
    EXPECT_EQ(settings.keep, 1u);
    EXPECT_TRUE(settings.offsite.empty());
    EXPECT_EQ(settings.offsiteSeconds, 30 * 60);
    EXPECT_EQ(settings.jobs, 0u);  // as many as the machine has room for
}

TEST(NightSettings, WholeNumbersInRangeAreTaken) {
    SampleBbs bbs;
    ScopedEnvironment keep("KEEPSAFE_KEEP", "999");
    ScopedEnvironment offsite("KEEPSAFE_OFFSITE", "b2:bbs/nightly");
    ScopedEnvironment timeout("KEEPSAFE_OFFSITE_TIMEOUT", "10080");
    ScopedEnvironment jobs("KEEPSAFE_JOBS", "64");
    TestProgram program(bbs.dir / "MAIN");
    const NightSettings settings = ReadNightSettings(program.ctx.dos);
    EXPECT_EQ(settings.keep, 999u);
    EXPECT_EQ(settings.jobs, 64u);
    EXPECT_EQ(settings.offsite, "b2:bbs/nightly");
    EXPECT_EQ(settings.offsiteSeconds, 10080 * 60);
}

// A value that cannot be read ends the run before anything is written: a line naming the
// variable, and the exit code of a wrong setup, for each option that reads it.
TEST(NightSettings, AValueThatCannotBeReadIsRefusedAtStart) {
    const struct {
        const char* variable;
        const char* value;
    } cases[] = {
        {"KEEPSAFE_KEEP", "0"},
        {"KEEPSAFE_KEEP", "-1"},
        {"KEEPSAFE_KEEP", "two"},
        {"KEEPSAFE_KEEP", "100000"},
        {"KEEPSAFE_KEEP", ""},
        {"KEEPSAFE_KEEP", " 3"},
        {"KEEPSAFE_KEEP", "1000"},
        {"KEEPSAFE_JOBS", "0"},
        {"KEEPSAFE_JOBS", "65"},
        {"KEEPSAFE_JOBS", "all"},
        {"KEEPSAFE_JOBS", ""},
        {"KEEPSAFE_JOBS", "2 "},
        {"KEEPSAFE_OFFSITE_TIMEOUT", "0"},
        {"KEEPSAFE_OFFSITE_TIMEOUT", "30m"},
        {"KEEPSAFE_OFFSITE_TIMEOUT", "10081"},
        {"KEEPSAFE_OFFSITE", "/srv/offsite"},
        {"KEEPSAFE_OFFSITE", "C:\\OFFSITE"},
        {"KEEPSAFE_OFFSITE", "D:offsite"},
        {"KEEPSAFE_OFFSITE", ":local:"},  // a remote without a path: its top, the BBS main directory
        {"KEEPSAFE_OFFSITE", "sftp:"},
        {"KEEPSAFE_OFFSITE", "remote:/"},
        {"KEEPSAFE_OFFSITE", ":sftp,host=nas:"},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-M1", "-M2", "-CHECK"}) {
            SCOPED_TRACE(std::string(c.variable) + "=" + c.value + " " + option);
            SampleBbs bbs;
            ScopedEnvironment set(c.variable, c.value);
            TestProgram program(bbs.dir / "MAIN", {option, bbs.dir / "DEST/"});
            EXPECT_EQ(RunKeepSafe(program.ctx).exitCode, ExitWrongSetup);
            EXPECT_NE(Screen(program).find(std::string(c.variable) + "=" + c.value), std::string::npos)
                << Screen(program);
            EXPECT_TRUE(test::DirectoryNames(bbs.dir / "DEST").empty());
        }
    }
}

TEST(NightSettings, RemoteNamesAreNeverDosOrLinuxPaths) {
    for (const char* remote : {"b2:bbs/nightly", ":local:/srv/offsite", "my-nas:", "s3.eu:bucket/x"})
        EXPECT_TRUE(IsRemoteName(remote)) << remote;
    for (const char* path : {"C:\\BACKUP\\", "C:/BACKUP/", "D:offsite", "/mnt/backup:old/", "./a:b",
                             "BACKUP\\", "/srv/backup/", "--config=/tmp/x:y", " b2:bbs"})
        EXPECT_FALSE(IsRemoteName(path)) << path;
}

// Other options never read them: a restore or the help page with a bad value runs as ever.
TEST(NightSettings, OtherOptionsDoNotReadThem) {
    SampleBbs bbs;
    ScopedEnvironment keep("KEEPSAFE_KEEP", "0");
    TestProgram program(bbs.dir / "MAIN", {"-?"});
    EXPECT_EQ(RunKeepSafe(program.ctx).exitCode, ExitDone);
}

}  // namespace
}  // namespace keepsafe
