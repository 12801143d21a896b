// The nights of an rclone remote against the nights of the destination, with the real rclone on a
// remote of the local disk (":local:DIR"): one judgement of what is KeepSafe's, one name for the
// same night in both stores, and the rclone client's own words.
#include "store/remote_nights.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>

#include "host/scratch.h"
#include "store/destination_nights.h"
#include "store/offsite_copy.h"
#include "store/rclone.h"
#include "store/store_sets.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::DirectoryNames;
using test::TempDir;
using test::WriteFile;

using test::MakeSet;
using test::Six;

// The host path of rclone on PATH; empty when it is not installed.
std::string FindRclone() {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string candidate = rest.substr(0, colon) + "/rclone";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return "";
}

// rclone on the local disk, with no configuration of the sysop's own.
class RemoteNightsTest : public ::testing::Test {
  protected:
    TempDir work;
    RcloneSettings settings;
    ScratchFile names;

    void SetUp() override {
        settings.executable = FindRclone();
        if (settings.executable.empty())
            GTEST_SKIP() << "rclone is not installed";
        settings.environment = {"PATH=/usr/bin:/bin", "HOME=" + work.path(),
                                "RCLONE_CONFIG=" + work / "no-rclone.conf"};
        settings.seconds = 300;
        std::string list;
        for (const std::string& archive : Six) list += archive + "\n";
        ASSERT_TRUE(names.Write(list).Ok());
    }
    std::string Remote(const std::string& folder) { return ":local:" + work / folder; }
    // The off-site copy into remote (REMOTE:PATH), keeping keep nights there.
    OffsiteRun Offsite(const std::string& remote, unsigned keep) const {
        OffsiteRun run;
        run.rclone = settings;
        run.remote = remote;
        run.keep = keep;
        return run;
    }
};

// A folder holds a night of KeepSafe's only when it holds the six, as plain files (in any letter
// case), and nothing else: the same judgement of the same folder here and off site.
TEST_F(RemoteNightsTest, BothStoresJudgeAFolderAlike) {
    struct Case {
        const char* what;
        void (*shape)(const std::string& folder);
        bool kept;
    };
    const Case cases[] = {
        {"the six", [](const std::string&) {}, true},
        {"one file more", [](const std::string& f) { WriteFile(f + "/NOTES.TXT", "by hand"); }, false},
        {"five of six", [](const std::string& f) { ::unlink((f + "/MENU.KSA").c_str()); }, false},
        {"in lower case",
         [](const std::string& f) { ::rename((f + "/MAIN.KSA").c_str(), (f + "/main.ksa").c_str()); }, true},
        {"a folder for an archive",
         [](const std::string& f) {
             ::unlink((f + "/DATA.KSA").c_str());
             test::MakeDirectories(f + "/DATA.KSA");
             WriteFile(f + "/DATA.KSA/X", "x");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir here;
        MakeSet(here / "20261223", 23);
        c.shape(here / "20261223");
        DestinationNights destination(HostPath(here.path()), Six);
        Rclone rclone(settings);
        RemoteNights remote(rclone, ":local:" + here.path(), HostPath(work.path()), names.Path(), {});
        EXPECT_EQ(IsKeptNight(destination, "20261223", Six), c.kept);
        EXPECT_EQ(IsKeptNight(remote, "20261223", Six), c.kept);
        EXPECT_FALSE(IsKeptNight(remote, "20261224", Six));  // not there
    }
}

// The same set gets the same folder name here and off site, whatever the nights of its day that
// either store already holds: YYYYMMDD, then after the last of its day taken.
TEST_F(RemoteNightsTest, TheSameNightIsNamedAlikeInBothStores) {
    struct Case {
        std::vector<std::string> there;  // night folders of the day already in both stores
        const char* name;
    };
    const Case cases[] = {
        {{}, "20261223"},
        {{"20261223"}, "20261223.002"},
        {{"20261223", "20261223.002"}, "20261223.003"},
        {{"20261223.002"}, "20261223.003"},      // never in a gap an older night left
        {{"20261222", "20261224"}, "20261223"},  // other days are no matter
    };
    for (const Case& c : cases) {
        TempDir here, offsite;
        MakeSet(here.path(), 23);
        test::MakeDirectories(offsite.path());
        for (const std::string& night : c.there) {
            MakeSet(here / night, 23);
            MakeSet(offsite / night, 23);
        }
        std::vector<std::string> notes;
        const HostPath local = NightFolderFor(HostPath(here.path()), Six, notes);
        EXPECT_EQ(local.Name(), c.name);
        EXPECT_TRUE(notes.empty());

        const OffsiteResult result =
            CopyOffsite(Offsite(":local:" + offsite.path(), 99), HostPath(here.path()), Six);
        EXPECT_TRUE(result.checked.Ok()) << result.Line();
        EXPECT_EQ(result.folder, ":local:" + offsite.path() + "/" + c.name + "/");
        EXPECT_EQ(DirectoryNames(offsite / c.name).size(), 6u);
    }
}

// As many nights off site as kept: the oldest of KeepSafe's own go, a folder of the sysop's stays.
TEST_F(RemoteNightsTest, TheOldestOfKeepSafesOwnNightsOffSiteGo) {
    TempDir here, offsite;
    MakeSet(here.path(), 25);
    for (const char* night : {"20261222", "20261223", "20261224"}) MakeSet(offsite / night, 20);
    MakeSet(offsite / "20261221", 21);
    WriteFile(offsite / "20261221/NOTES.TXT", "kept by hand");
    const OffsiteResult result =
        CopyOffsite(Offsite(":local:" + offsite.path() + "/", 2), HostPath(here.path()), Six);
    EXPECT_EQ(result.Line(), "off-site copy checked: :local:" + offsite.path() + "/20261225/ (6 archives)");
    EXPECT_EQ(DirectoryNames(offsite.path()), (std::vector<std::string>{"20261221", "20261224", "20261225"}));
}

// rclone's failures in its own words; a folder that is not there lists empty; a program that
// cannot be started says so.
TEST_F(RemoteNightsTest, TheClientSaysWhatRcloneSaid) {
    Rclone rclone(settings);
    const Result<std::vector<std::string>> missing = rclone.List(Remote("nowhere"), true);
    ASSERT_TRUE(missing.Ok()) << missing.Reason();
    EXPECT_TRUE(missing->empty());

    const Outcome purged = rclone.Purge(Remote("nowhere"));
    EXPECT_FALSE(purged.Ok());
    EXPECT_EQ(purged.Reason().rfind("rclone exit code ", 0), 0u) << purged.Reason();

    const Result<std::string> unknown = rclone.Run({"nosuchcommand"});
    EXPECT_FALSE(unknown.Ok());
    EXPECT_NE(unknown.Reason().find("unknown command"), std::string::npos) << unknown.Reason();

    RcloneSettings gone = settings;
    gone.executable = work / "no-rclone-here";
    const Result<std::string> unstarted = Rclone(gone).Run({"version"});
    EXPECT_EQ(unstarted.Reason().rfind("rclone could not be started (", 0), 0u) << unstarted.Reason();
    EXPECT_NE(unstarted.Error(), ETIMEDOUT);
    EXPECT_FALSE(Rclone(gone).Fetch(Remote("x"), HostPath(work.path()), names.Path()).Ok());
    // A fetch that ran to its end is done, whatever came: the caller finds what is missing.
    EXPECT_TRUE(rclone.Fetch(Remote("nowhere"), HostPath(work.path()), names.Path()).Ok());
}

// The mode of a file, its permission bits alone.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The copy is made under a name no night has and renamed to its night once checked; a folder of
// that form a run broken off left is removed and named; the copies keep the set's 0600 (rclone runs
// with umask 077, whatever this process's own).
TEST_F(RemoteNightsTest, TheCopyIsCheckedUnderANameOfItsOwnAndALeftoverGoesWithANote) {
    TempDir here, offsite;
    MakeSet(here.path(), 25);
    test::MakeDirectories(offsite / "KEEPSAFE.TMP-77-1798000000");
    WriteFile(offsite / "KEEPSAFE.TMP-77-1798000000/MAIN.KSA", "MAIN");  // truncated, under its final name
    MakeSet(offsite / "KEEPSAFE.TMP-old", 20);                           // not of the form: the sysop's
    const mode_t before = ::umask(022);
    const OffsiteResult result =
        CopyOffsite(Offsite(":local:" + offsite.path(), 1), HostPath(here.path()), Six);
    ::umask(before);
    EXPECT_TRUE(result.checked.Ok()) << result.Line();
    EXPECT_EQ(DirectoryNames(offsite.path()), (std::vector<std::string>{"20261225", "KEEPSAFE.TMP-old"}));
    for (const std::string& archive : Six)
        EXPECT_EQ(ModeOf(offsite / "20261225/" + archive), 0600u) << archive;
    EXPECT_EQ(result.notes, (std::vector<std::string>{"removed: :local:" + offsite.path() +
                                                      "/KEEPSAFE.TMP-77-1798000000, an off-site copy a run "
                                                      "broken off left unfinished"}));
}

// A move on the remote that leaves the checked copy less than whole under its night's name (one of
// the six lost, as a move between two places of a remote may be a copy and a removal) is no copy
// checked: the night is taken away and the failure names the file.
TEST_F(RemoteNightsTest, ACopyNotWholeAfterItsMoveIsNoCopyChecked) {
    TempDir here, offsite;
    MakeSet(here.path(), 25);
    test::MakeDirectories(offsite.path());
    const std::string standIn = work / "rclone-losing-one";
    test::MakeExecutable(standIn, "\"" + settings.executable +
                                      "\" \"$@\"\nrc=$?\n"
                                      "if [ \"$1\" = moveto ]; then rm -f \"${3#:local:}/MENU.KSA\"; fi\n"
                                      "exit $rc\n");
    OffsiteRun run = Offsite(":local:" + offsite.path(), 1);
    run.rclone.executable = standIn;
    const OffsiteResult result = CopyOffsite(run, HostPath(here.path()), Six);
    EXPECT_FALSE(result.checked.Ok());
    EXPECT_NE(result.Line().find("MENU.KSA is not there after the move"), std::string::npos) << result.Line();
    EXPECT_EQ(DirectoryNames(offsite.path()), std::vector<std::string>{});
}

// Off site too, the nights go by the set each holds: a set dated after tonight's stays and is
// named, never taken for the newest; the oldest by its own date goes.
TEST_F(RemoteNightsTest, OffSiteASetDatedAfterTonightsStaysAndTheOldestByItsDateGoes) {
    TempDir here, offsite;
    MakeSet(here.path(), 25);
    MakeSet(offsite / "20261226", 26);
    MakeSet(offsite / "20261201", 24);  // named older than it is
    MakeSet(offsite / "20261223", 23);
    const OffsiteResult result =
        CopyOffsite(Offsite(":local:" + offsite.path(), 2), HostPath(here.path()), Six);
    EXPECT_TRUE(result.checked.Ok()) << result.Line();
    EXPECT_EQ(DirectoryNames(offsite.path()), (std::vector<std::string>{"20261201", "20261225", "20261226"}));
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{"left alone: :local:" + offsite.path() +
                                        "/20261226 holds a set dated 20261226, after tonight's of "
                                        "20261225"}));
}

// A crypt remote whose copy cannot be decrypted: the check and a fetch give rclone's own words,
// archive by archive, never "not there".
TEST_F(RemoteNightsTest, AFileRcloneCannotReadBackIsUnreadableInItsWords) {
    TempDir here;
    MakeSet(here.path(), 25);
    test::MakeDirectories(work / "crypt");
    Rclone plain(settings);
    const Result<std::string> obscured = plain.Run({"obscure", "pw"});
    ASSERT_TRUE(obscured.Ok()) << obscured.Reason();
    RcloneSettings crypt = settings;
    crypt.environment.insert(crypt.environment.end(),
                             {"RCLONE_CONFIG_SAFE_TYPE=crypt", "RCLONE_CONFIG_SAFE_REMOTE=" + work / "crypt",
                              "RCLONE_CONFIG_SAFE_PASSWORD=" + obscured->substr(0, obscured->find('\n'))});
    Rclone rclone(crypt);
    ASSERT_TRUE(rclone.Copy(HostPath(here.path()), "safe:n", names.Path(), {}).Ok());
    ASSERT_TRUE(rclone.Check(HostPath(here.path()), "safe:n", names.Path()).Ok());
    for (const std::string& folder : DirectoryNames(work / "crypt"))
        for (const std::string& file : DirectoryNames(work / "crypt/" + folder)) {
            const std::string path = work / "crypt/" + folder + "/" + file;
            std::string bytes = test::ReadFile(path);
            ASSERT_GT(bytes.size(), 40u);
            bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
            WriteFile(path, bytes);
        }
    const Outcome checked = rclone.Check(HostPath(here.path()), "safe:n", names.Path());
    EXPECT_EQ(checked.Error(), EIO);
    EXPECT_NE(checked.Reason().find(".KSA: unreadable off site (rclone: "), std::string::npos)
        << checked.Reason();

    TempDir fetched;
    std::map<std::string, std::string> unreadable;
    EXPECT_TRUE(rclone.Fetch("safe:n", HostPath(fetched.path()), names.Path(), &unreadable).Ok());
    EXPECT_EQ(unreadable.size(), Six.size());
    for (const std::string& archive : Six)
        EXPECT_EQ(unreadable[archive].rfind("unreadable off site (rclone: ", 0), 0u) << archive;
}

TEST(RemoteNames, TheFolderAndANameInIt) {
    EXPECT_EQ(RemoteBase("b2:bbs/nightly/"), "b2:bbs/nightly");
    EXPECT_EQ(RemoteBase("b2:"), "b2:");
    EXPECT_EQ(RemoteBase("b2:/"), "b2:/");
    EXPECT_EQ(RemoteInside("b2:bbs", "20261223"), "b2:bbs/20261223");
    EXPECT_EQ(RemoteInside("b2:", "20261223"), "b2:20261223");
    EXPECT_EQ(RemoteInside("b2:/", "20261223"), "b2:/20261223");
}

}  // namespace
}  // namespace keepsafe
