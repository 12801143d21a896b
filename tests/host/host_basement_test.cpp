#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "host/child_process.h"
#include "host/directory_reader.h"
#include "host/environment.h"
#include "host/host_files.h"
#include "host/host_path.h"
#include "host/run_lock.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::ReadFile;
using test::ScopedEnvironment;
using test::SignalHeard;
using test::TempDir;
using test::WriteFile;

TEST(HostPath, KeepsTheNameTheSysopGaveBesideTheHostPath) {
    const HostPath dos("/srv/bbs/RG", "C:\\RG");
    EXPECT_EQ(dos.Child("MSGS").Str(), "/srv/bbs/RG/MSGS");
    EXPECT_EQ(dos.Child("MSGS").Shown(), "C:\\RG\\MSGS");
    EXPECT_EQ(HostPath("/srv/backup", "/SRV/BACKUP/").Child("MAIN.KSA").Shown(), "/SRV/BACKUP/MAIN.KSA");
    EXPECT_EQ(HostPath("/d", "D:").Child("X").Shown(), "D:X");
    EXPECT_EQ(HostPath("/").Child("etc").Str(), "/etc");
    EXPECT_EQ(HostPath("/a/b/c").Parent().Str(), "/a/b");
    EXPECT_EQ(HostPath("/c").Parent().Str(), "/");
    EXPECT_EQ(HostPath("/a/b/c").Name(), "c");
    EXPECT_EQ(HostPath("/a/b").Shown(), "/a/b");  // no other name: the host path itself
    EXPECT_EQ(HostPath("/srv/bbs/BACKUP/MAIN.KSA", "C:\\BACKUP\\MAIN.KSA").Parent().Shown(), "C:\\BACKUP");
    EXPECT_EQ(HostPath("/d/MAIN.KSA", "D:MAIN.KSA").Parent().Shown(), "D:");
    EXPECT_EQ(HostPath("/x/MAIN.KSA", "MAIN.KSA").Parent().Shown(), "/x");
    EXPECT_EQ(HostPath("/srv/bbs/BACKUP", "C:\\BACKUP\\").Parent().Shown(), "C:\\");
}

// One reading of a directory: its regular files (through links) with what each is, and every
// other entry by name; each file found by name, quickly in the listing's own order.
TEST(DirectoryListing, ListsTheRegularFilesWithWhatTheyAreAndNamesTheRest) {
    TempDir dir;
    WriteFile(dir / "A.DAT", "abc");
    WriteFile(dir / ".hidden", "x");
    test::MakeDirectories(dir / "SUB");
    ASSERT_EQ(::symlink("A.DAT", (dir / "LINK.DAT").c_str()), 0);
    ASSERT_EQ(::symlink("NOWHERE", (dir / "DANGLING").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
    const Result<DirectoryListing> listed = ListDirectory(HostPath(dir.path()));
    ASSERT_TRUE(listed.Ok()) << listed.Reason();
    const DirectoryListing& listing = listed.Value();
    std::vector<std::string> files, others;
    for (std::size_t i = 0; i < listing.FileCount(); ++i) files.emplace_back(listing.FileName(i));
    for (std::size_t i = 0; i < listing.Others().Count(); ++i) others.emplace_back(listing.Others()[i]);
    std::sort(files.begin(), files.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(files, (std::vector<std::string>{".hidden", "A.DAT", "LINK.DAT"}));
    EXPECT_EQ(others, (std::vector<std::string>{"DANGLING", "FIFO", "SUB"}));
    EXPECT_EQ(listing.Identity(listing.Find("A.DAT")).size, 3u);
    for (std::size_t i = listing.FileCount(); i-- > 0;) EXPECT_EQ(listing.Find(listing.FileName(i)), i);
    EXPECT_EQ(listing.Find("NONE"), std::string_view::npos);
    EXPECT_FALSE(ListDirectory(HostPath(dir / "GONE")).Ok());
}

// A listing of many files, names of every length and sizes past 4 GB among them, gives back each
// name and size whether it is read in its own order, backwards or out of order, and finds each
// file by its name.
TEST(DirectoryListing, HoldsManyFilesOfEveryNameLengthAndSize) {
    TempDir dir;
    std::map<std::string, std::uint64_t> made;
    for (std::size_t i = 0; i < 9000; ++i) {
        std::string name = std::to_string(i) + ".";
        name.resize(i % 4 == 0 ? 1 + i % 255 : 12, 'N');
        name.replace(0, std::to_string(i).size(), std::to_string(i));
        const std::uint64_t size = i == 77 ? (std::uint64_t{5} << 30) + 3 : (i * i * 37) % 300000;
        const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        made[name] = size;
    }
    const Result<DirectoryListing> listed = ListDirectory(HostPath(dir.path()));
    ASSERT_TRUE(listed.Ok()) << listed.Reason();
    const DirectoryListing& listing = listed.Value();
    ASSERT_EQ(listing.FileCount(), made.size());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < listing.FileCount(); ++i) {
        names.emplace_back(listing.FileName(i));
        ASSERT_EQ(made.count(names.back()), 1u) << names.back();
        EXPECT_EQ(listing.Identity(i).size, made[names.back()]) << names.back();
    }
    for (std::size_t i = listing.FileCount(); i-- > 0;) {
        EXPECT_EQ(listing.FileName(i), names[i]);
        EXPECT_EQ(std::string(listing.FileCName(i)), names[i]);
    }
    for (std::size_t step = 0, i = 0; step < listing.FileCount();
         ++step, i = (i + 4099) % listing.FileCount()) {
        EXPECT_EQ(listing.Identity(i).size, made[names[i]]);
        EXPECT_EQ(listing.FileName(i), names[i]);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) EXPECT_EQ(listing.FileName(listing.Find(name)), name);
    std::size_t changed = 0;
    EXPECT_TRUE(ForEachChangedFile(listing, [&](std::size_t, const IdentityNow&) { ++changed; }).Ok());
    EXPECT_EQ(changed, 0u);
}

// After the archiver, each listed file is looked at again: what grew, shrank, was rewritten in
// place or replaced, or is gone, is told; what is as it was is not.
TEST(DirectoryListing, TellsEveryFileThatChangedSinceItWasListed) {
    TempDir dir;
    for (const char* name : {"GROWS", "SHRINKS", "REWRITTEN", "REPLACED", "DELETED", "STILL"})
        WriteFile(dir / name, "ten bytes!");
    const Result<DirectoryListing> listed = ListDirectory(HostPath(dir.path()));
    ASSERT_TRUE(listed.Ok());
    ::usleep(20000);  // a change time the file system can tell apart
    WriteFile(dir / "GROWS", "ten bytes! and more");
    WriteFile(dir / "SHRINKS", "short");
    WriteFile(dir / "REWRITTEN", "TEN BYTES!");
    WriteFile(dir / "REPLACED.NEW", "ten bytes!");
    ASSERT_EQ(::rename((dir / "REPLACED.NEW").c_str(), (dir / "REPLACED").c_str()), 0);
    ASSERT_EQ(::unlink((dir / "DELETED").c_str()), 0);
    std::vector<std::string> changed;
    const Outcome looked = ForEachChangedFile(listed.Value(), [&](std::size_t place, const IdentityNow& now) {
        changed.push_back(std::string(listed->FileName(place)) + (now.present ? "" : " gone"));
    });
    ASSERT_TRUE(looked.Ok()) << looked.Reason();
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed,
              (std::vector<std::string>{"DELETED gone", "GROWS", "REPLACED", "REWRITTEN", "SHRINKS"}));
}

TEST(Environment, TheProcessesOwnVariablesReadOnceAndGivenAsEntries) {
    const ScopedEnvironment set("KEEPSAFE_TEST_VARIABLE", "a=b");
    Environment environment = ProcessEnvironment();
    bool isSet = false;
    EXPECT_EQ(VariableOf(environment, "KEEPSAFE_TEST_VARIABLE", &isSet), "a=b");
    EXPECT_TRUE(isSet);
    EXPECT_EQ(VariableOf(environment, "KEEPSAFE_NOT_SET", &isSet), "");
    EXPECT_FALSE(isSet);
    ::setenv("KEEPSAFE_TEST_VARIABLE", "later", 1);  // the process's, not the one read
    EXPECT_EQ(VariableOf(environment, "KEEPSAFE_TEST_VARIABLE"), "a=b");
    EXPECT_EQ(EnvironmentEntries(Environment{{"PATH", "/bin"}, {"EMPTY", ""}}),
              (std::vector<std::string>{"EMPTY=", "PATH=/bin"}));
}

TEST(RunCaptured, KeepsTheWordsTheExitAndTheSignalAndKeepsToTheTimeLimit) {
    CapturedRun run;
    run.executable = "/bin/sh";
    run.arguments = {"sh", "-c", "echo out; echo err >&2; exit 3"};
    run.environment = {"PATH=/usr/bin:/bin"};
    Result<ChildEnd> end = RunCaptured(run);
    ASSERT_TRUE(end.Ok()) << end.Reason();
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->exitCode, 3);
    EXPECT_EQ(end->output, "out\nerr\n");

    run.arguments = {"sh", "-c", "kill -9 $$"};
    end = RunCaptured(run);
    ASSERT_TRUE(end.Ok());
    EXPECT_FALSE(end->exited);
    EXPECT_EQ(end->signal, SIGKILL);

    run.arguments = {"sh", "-c", "echo \"$ONLY_THIS\"; sleep 30"};
    run.environment = {"ONLY_THIS=given"};
    run.timeLimitSeconds = 0.3;
    std::string streamed;
    run.onOutput = [&streamed](std::string_view piece) { streamed.append(piece); };
    end = RunCaptured(run);
    ASSERT_TRUE(end.Ok());
    EXPECT_TRUE(end->timedOut);
    EXPECT_EQ(streamed, "given\n");

    // Its output closed, still at work: the time limit ends it all the same.
    run.arguments = {"sh", "-c", "exec >&- 2>&-; sleep 30"};
    run.onOutput = nullptr;
    end = RunCaptured(run);
    ASSERT_TRUE(end.Ok());
    EXPECT_TRUE(end->timedOut);
    EXPECT_EQ(end->signal, SIGKILL);

    run.executable = "/nonexistent/tool";
    EXPECT_FALSE(RunCaptured(run).Ok());
}

// A program that writes a line at a time (as arj's test does): a caller that streams gets every
// piece, any other the first bytes, from a nameless scratch file under TMPDIR that nothing leaves
// behind, or from the pipe when TMPDIR takes no file.
TEST(RunCaptured, KeepsTheFirstWordsOfAManyLinedProgramWhereverTheyGo) {
    std::string lines;
    for (int i = 1; i <= 3000; ++i) lines += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        bool streamed;
        bool scratchPossible;
        const char* output;  // what the program finds its output to be
    };
    for (const Case& c : {Case{"streamed through the pipe", true, true, "pipe"},
                          Case{"kept in a scratch file", false, true, "file"},
                          Case{"kept from the pipe, TMPDIR taking no file", false, false, "pipe"}}) {
        SCOPED_TRACE(c.name);
        const std::string whole = std::string(c.output) + "\n" + lines;
        TempDir scratch;
        test::ScopedEnvironment tmp("TMPDIR", c.scratchPossible ? scratch.path() : scratch / "missing");
        CapturedRun run;
        run.executable = "/bin/sh";
        run.arguments = {"sh", "-c",
                         "if [ -f /dev/stdout ]; then echo file; else echo pipe; fi; i=1; "
                         "while [ $i -le 3000 ]; do echo \"line $i\"; i=$((i+1)); done; exit 4"};
        run.environment = {"PATH=/usr/bin:/bin"};
        std::string streamed;
        if (c.streamed)
            run.onOutput = [&streamed](std::string_view piece) { streamed.append(piece); };
        const Result<ChildEnd> end = RunCaptured(run);
        ASSERT_TRUE(end.Ok()) << end.Reason();
        EXPECT_TRUE(end->exited);
        EXPECT_EQ(end->exitCode, 4);
        EXPECT_EQ(end->output, whole.substr(0, run.outputKept));
        EXPECT_EQ(streamed, c.streamed ? whole : "");
        EXPECT_TRUE(test::DirectoryNames(scratch.path()).empty());
    }
}

TEST(RunCaptured, AnEndingSignalHeardEndsTheChildThenKillsOneThatStays) {
    const struct {
        const char* script;
        bool heardFromTheStart;
        int endedBy;
    } cases[] = {
        {"sleep 30", true, SIGTERM},
        // It ignores the signal (heard once it says so): SIGKILL once the grace is over.
        {"trap '' TERM; echo ready; exec sleep 30", false, SIGKILL},
    };
    for (const auto& each : cases) {
        SignalHeard heard(each.heardFromTheStart ? SIGTERM : 0);
        CapturedRun run;
        run.executable = "/bin/sh";
        run.arguments = {"sh", "-c", each.script};
        run.environment = {"PATH=/usr/bin:/bin"};
        run.signals = &heard;
        run.onOutput = [&heard](std::string_view) { heard.Hear(SIGTERM); };
        const Result<ChildEnd> end = RunCaptured(run);
        ASSERT_TRUE(end.Ok()) << each.script;
        EXPECT_FALSE(end->exited) << each.script;
        EXPECT_EQ(end->signal, each.endedBy) << each.script;
        EXPECT_EQ(end->stoppedBy, SIGTERM) << each.script;
        EXPECT_FALSE(end->timedOut) << each.script;
        EXPECT_TRUE(heard.WaitedAtAll()) << each.script;
    }
}

// KeepSafe killed with signal 9 while a program whose words it keeps works (a tester, rclone, tar's
// read-back): the program dies with it, never left at work.
TEST(RunCaptured, AProgramDiesWithKeepSafeKilledWithSignal9) {
    const int status = test::ProgramStatusAfterItsStarterIsKilled([] {
        CapturedRun run;
        run.executable = "/bin/sh";
        run.arguments = {"sh", "-c", "echo started >&9; exec sleep 20"};
        run.environment = {"PATH=/usr/bin:/bin"};
        static_cast<void>(RunCaptured(run));
    });
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(SignalName, NamesASignalAsTheSummaryLineDoes) {
    EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
    EXPECT_EQ(SignalName(SIGINT), "SIGINT");
}

// An owner given by a name beneath a directory follows no link on the way: a link in the middle
// refuses the name, and a link as its last name is given the owner itself, never what it leads to.
// As root the owner really changes (to nobody's); as anyone else to the same owner, and only
// whether each name is taken can be seen.
TEST(ChangeOwnerBeneath, FollowsNoLinkBelowTheDirectory) {
    TempDir tree, outside;
    test::MakeDirectories(tree / "SUB");
    WriteFile(tree / "SUB/F", "inside");
    WriteFile(outside / "F", "outside");
    ASSERT_EQ(::symlink(outside.path().c_str(), (tree / "OUT").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "F").c_str(), (tree / "SUB/TOF").c_str()), 0);
    const bool asRoot = ::geteuid() == 0;
    const uid_t uid = asRoot ? 65534 : ::geteuid();
    const gid_t gid = asRoot ? 65534 : ::getegid();
    struct Case {
        const char* relative;
        bool taken;
    };
    for (const Case& c : {Case{"SUB/F", true}, Case{"./SUB//F", true}, Case{"SUB/TOF", true},
                          Case{"OUT/F", false}, Case{"SUB/../OUT/F", false}, Case{"SUB/F/X", false}}) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(ChangeOwnerBeneath(HostPath(tree.path()), c.relative, uid, gid).Ok(), c.taken);
    }
    struct stat inside {
    }, link{}, target{};
    ASSERT_EQ(::lstat((tree / "SUB/F").c_str(), &inside), 0);
    ASSERT_EQ(::lstat((tree / "SUB/TOF").c_str(), &link), 0);
    ASSERT_EQ(::lstat((outside / "F").c_str(), &target), 0);
    EXPECT_EQ(inside.st_uid, uid);
    EXPECT_EQ(link.st_uid, uid);
    EXPECT_EQ(target.st_uid, ::geteuid());
    EXPECT_EQ(target.st_gid, ::getegid());
}

// A second lock on a directory is refused at once, naming the process that holds the first.
TEST(RunLock, ASecondRunIsRefusedAtOnceNamingTheFirst) {
    TempDir dir;
    Result<RunLock> first = LockDirectory(HostPath(dir.path()));
    ASSERT_TRUE(first.Ok()) << first.Reason();
    const Result<RunLock> second = LockDirectory(HostPath(dir.path()));
    ASSERT_FALSE(second.Ok());
    EXPECT_NE(second.Reason().find("held by process " + std::to_string(::getpid())), std::string::npos)
        << second.Reason();
    first = Failure{};  // the first lock let go
    EXPECT_TRUE(LockDirectory(HostPath(dir.path())).Ok());
}

}  // namespace
}  // namespace keepsafe
