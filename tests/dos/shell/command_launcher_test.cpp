#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dos/kernel/dos_failure.h"
#include "dos/shell/command_interpreter.h"
#include "dos/shell/command_session_fixture.h"
#include "dos/shell/program_launcher.h"
#include "dos/shell/program_spawn.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::CommandFixture;
using test::MakeDirectories;
using test::MakeExecutable;
using test::PathExists;
using test::ReadFile;
using test::SignalHeard;
using test::TempDir;
using test::WriteFile;

// The fixture's start directory is BBS, which is also its current directory.
TEST(ProgramLookup, TheStartDirectoryComesFirstThenTheHostEquivalentThenPath) {
    CommandFixture fixture;
    TempDir bin;
    fixture.environment["PATH"] = bin.path();
    MakeExecutable(bin / "pkzip", "exit 99\n");
    // A sysop's own PKZIP in the start directory shadows the host equivalent (and PATH).
    MakeExecutable(fixture.InBbs("Pkzip"), "echo \"$@\" > MINE.TXT\nexit 4\n");
    CommandResult mine = fixture.Run("PKZIP main.KSA *.*  >NUL:");
    EXPECT_TRUE(mine.programFound);
    EXPECT_EQ(mine.errorLevel, 4);
    EXPECT_EQ(ReadFile(fixture.InBbs("MINE.TXT")), "main.KSA *.*\n");
    EXPECT_FALSE(PathExists(fixture.InBbs("main.KSA")));

    // Without it, the host equivalent wins over PATH: it looks for zip there and finds none.
    // (This used to be shown by deleting the sysop's PKZIP in the same session; the first
    // lookup of a name now holds for the whole run, so it takes a session of its own.)
    CommandFixture without;
    without.environment["PATH"] = bin.path();
    CommandResult equivalent = without.Run("PKZIP main.KSA *.*  >NUL:");
    EXPECT_FALSE(equivalent.programFound);
    EXPECT_EQ(without.console.written, "Bad command or file name\r\n");

    // A name of no equivalent is found on PATH, lower-cased if need be.
    MakeExecutable(bin / "mytool", "pwd > \"" + (bin / "RAN.TXT") + "\"\nexit 7\n");
    CommandResult onPath = fixture.Run("MYTOOL");
    EXPECT_EQ(onPath.errorLevel, 7);
    EXPECT_EQ(ReadFile(bin / "RAN.TXT"), fixture.bbs + "\n");  // run in the current directory
}

// Programs come from where the sysop put them: never from a directory the run has moved into,
// and a program that turns up after the first lookup of its name (unpacked by a restore,
// dropped in a BBS directory) is never run.
TEST(ProgramLookup, ABareNameIsDecidedOnceAndNeverFromTheCurrentDirectory) {
    CommandFixture fixture;
    TempDir bin;
    fixture.environment["PATH"] = bin.path();
    MakeDirectories(fixture.dir / "MSGS");
    WriteFile(fixture.dir / "MSGS/PKZIP.BAT", "@ECHO planted > PLANTED.TXT\r\n");
    fixture.paths.ChangeDirectory("C:\\MSGS");
    CommandResult inMsgs = fixture.Run("PKZIP MSGS.KSA *.*");
    EXPECT_FALSE(inMsgs.programFound);  // the host equivalent, and no zip on this PATH
    EXPECT_FALSE(PathExists(fixture.dir / "MSGS/PLANTED.TXT"));

    // Decided: NotFound for TOOL, and a TOOL.BAT that appears later in the start directory
    // is not run.
    EXPECT_EQ(LocateProgram(fixture.session, "TOOL").kind, ProgramLocation::Kind::NotFound);
    WriteFile(fixture.InBbs("TOOL.BAT"), "@ECHO planted > PLANTED.TXT\r\n");
    EXPECT_EQ(LocateProgram(fixture.session, "tool").kind, ProgramLocation::Kind::NotFound);
    // The same with PKUNZIP: once it is the host equivalent, a PKUNZIP.BAT unpacked into the
    // start directory changes nothing.
    EXPECT_EQ(LocateProgram(fixture.session, "PKUNZIP").kind, ProgramLocation::Kind::HostEquivalent);
    WriteFile(fixture.InBbs("PKUNZIP.BAT"), "@ECHO planted > PLANTED.TXT\r\n");
    EXPECT_EQ(LocateProgram(fixture.session, "PKUNZIP").kind, ProgramLocation::Kind::HostEquivalent);
    // A name with a place is looked for there, each time.
    EXPECT_EQ(LocateProgram(fixture.session, "C:\\BBS\\TOOL.BAT").kind, ProgramLocation::Kind::BatchFile);
    EXPECT_FALSE(PathExists(fixture.InBbs("PLANTED.TXT")));
}

// A tool is found on PATH only in a directory named from the root: an entry "." or "bin" would find
// it in whatever directory the run stands in, a BBS directory a restore has just written.
TEST(ProgramLookup, PathEntriesNotFromTheRootAreNeverLookedIn) {
    CommandFixture fixture;
    TempDir here;
    MakeExecutable(here / "unzip", "exit 0\n");
    MakeDirectories(here / "bin");
    MakeExecutable(here / "bin/unzip", "exit 0\n");
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(here.path().c_str()), 0);
    fixture.environment["PATH"] = ".:bin:";
    const HostPath relative = FindOnPath(fixture.session, "unzip");
    fixture.environment["PATH"] = ".:" + here.path();
    const HostPath rooted = FindOnPath(fixture.session, "unzip");
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_TRUE(relative.Empty()) << relative.Str();
    EXPECT_EQ(rooted.Str(), here / "unzip");
}

// The sysop's own program found at the first lookup is the very file every later command runs: a
// file a restore unpacks over its name (removed and written anew, as unzip does) changes nothing.
TEST(ProgramLookup, TheFileFoundFirstIsTheOneRunEveryTime) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("PKUNZIP"), "echo the sysop\\'s own >> RAN.TXT\n");
    WriteFile(fixture.InBbs("CHECK.BAT"), "@ECHO sysop's batch>>RAN.TXT\r\n");
    EXPECT_EQ(fixture.Run("PKUNZIP").errorLevel, 0) << fixture.console.written;
    fixture.Run("CHECK");
    for (const char* name : {"PKUNZIP", "CHECK.BAT"}) ASSERT_EQ(::unlink(fixture.InBbs(name).c_str()), 0);
    MakeExecutable(fixture.InBbs("PKUNZIP"), "echo from the archive >> RAN.TXT\n");
    WriteFile(fixture.InBbs("CHECK.BAT"), "@ECHO from the archive>>RAN.TXT\r\n");
    fixture.Run("PKUNZIP");
    fixture.Run("CHECK");
    EXPECT_EQ(ReadFile(fixture.InBbs("RAN.TXT")),
              "the sysop's own\nsysop's batch\r\nthe sysop's own\nsysop's batch\r\n");
}

TEST(ProgramLookup, TriesDosExtensionsAndPassesOverFilesThatCannotRun) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("TOOL"), "not a program, no execute bit");
    WriteFile(fixture.InBbs("tool.bat"), "@ECHO batch>R.TXT\r\n");
    MakeExecutable(fixture.InBbs("TOOL.EXE"), "echo exe > R.TXT\n");
    fixture.Run("tool");
    EXPECT_EQ(ReadFile(fixture.InBbs("R.TXT")), "batch\r\n");  // .BAT before .COM and .EXE

    ProgramLocation typedPath = LocateProgram(fixture.session, "C:\\BBS\\tool.exe");
    EXPECT_EQ(typedPath.kind, ProgramLocation::Kind::Executable);
    EXPECT_EQ(typedPath.hostPath.Str(), fixture.InBbs("TOOL.EXE"));
    EXPECT_EQ(LocateProgram(fixture.session, "C:\\ELSEWHERE\\TOOL").kind, ProgramLocation::Kind::NotFound);
    EXPECT_EQ(LocateProgram(fixture.session, "Q:\\TOOL").kind, ProgramLocation::Kind::NotFound);
    EXPECT_EQ(LocateProgram(fixture.session, "arj.exe").kind, ProgramLocation::Kind::HostEquivalent);
}

TEST(ProgramLookup, NotFoundSaysSoAndLeavesErrorLevel) {
    CommandFixture fixture;
    fixture.session.errorLevel = 7;
    CommandResult result = fixture.Run("NOSUCHPROGRAM x > OUT.TXT");
    EXPECT_FALSE(result.programFound);
    EXPECT_EQ(result.errorLevel, 7);
    EXPECT_EQ(fixture.session.errorLevel, 7);
    EXPECT_EQ(fixture.console.written, "Bad command or file name\r\n");
    EXPECT_EQ(fixture.terminal.handedOver, 0);
}

TEST(ProgramLookup, AnExecutableTheSystemCannotRunIsABadCommand) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("JUNK"),
              "\x7f"
              "ELF but not really");
    ::chmod(fixture.InBbs("JUNK").c_str(), 0755);
    CommandResult result = fixture.Run("JUNK");
    EXPECT_FALSE(result.programFound);
    EXPECT_EQ(fixture.console.written, "Bad command or file name\r\n");
    EXPECT_EQ(fixture.terminal.handedOver, fixture.terminal.takenBack);
}

TEST(RunProgram, ExitStatusBecomesErrorLevelAndASignalGives255) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("CODE"), "exit $1\n");
    MakeExecutable(fixture.InBbs("KILLED"), "kill -TERM $$\nsleep 5\n");
    EXPECT_EQ(fixture.Run("CODE 42").errorLevel, 42);
    EXPECT_EQ(fixture.session.errorLevel, 42);
    EXPECT_EQ(fixture.Run("CODE 0").errorLevel, 0);
    EXPECT_EQ(fixture.Run("KILLED").errorLevel, 255);
    EXPECT_EQ(fixture.terminal.handedOver, 3);
    EXPECT_EQ(fixture.terminal.takenBack, 3);
}

// ERRORLEVEL says 255 for any signal; the result of the command line says which signal ended its
// last program, a batch file's included, so that its caller can tell a break from a kill.
TEST(RunProgram, TheSignalThatEndedTheLastProgramIsPassedOnThroughABatch) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("KILLED"), "kill -KILL $$\n");
    MakeExecutable(fixture.InBbs("CODE"), "exit $1\n");
    WriteFile(fixture.InBbs("KILL.BAT"), "@ECHO OFF\r\nKILLED\r\nECHO after\r\n");
    WriteFile(fixture.InBbs("LATER.BAT"), "@ECHO OFF\r\nKILLED\r\nCODE 3\r\n");
    const CommandResult killed = fixture.Run("KILL.BAT");
    EXPECT_EQ(killed.errorLevel, 255);
    EXPECT_EQ(killed.signal, SIGKILL);
    const CommandResult later = fixture.Run("LATER.BAT");
    EXPECT_EQ(later.errorLevel, 3);
    EXPECT_EQ(later.signal, 0);
    EXPECT_EQ(fixture.Run("CODE 4").signal, 0);
}

TEST(RunProgram, AnEndingSignalHeardEndsTheProgramAndItIsWaitedFor) {
    CommandFixture fixture;
    SignalHeard heard(SIGHUP);
    fixture.session.signals = &heard;
    MakeExecutable(fixture.InBbs("LONG"), "exec sleep 30\n");
    const CommandResult ended = fixture.Run("LONG");
    EXPECT_EQ(ended.errorLevel, 255);
    EXPECT_EQ(ended.signal, SIGHUP);
    EXPECT_TRUE(heard.WaitedAtAll());
    EXPECT_EQ(fixture.terminal.takenBack, 1);
}

TEST(RunProgram, AProgramThatCannotBeStartedForLackOfResourcesIsAFailure) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("TOOL"), "exit 0\n");
    // One argument longer than the kernel takes: execve answers E2BIG.
    EXPECT_THROW(fixture.Run("TOOL " + std::string(200 * 1024, 'x')), DosFailure);
    EXPECT_EQ(fixture.terminal.handedOver, 1);
    EXPECT_EQ(fixture.terminal.takenBack, 1);
    EXPECT_EQ(fixture.console.written, "");
}

TEST(RunProgram, ArgumentsReachTheProgramLiterally) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("ARGS"), "for a in \"$@\"; do printf '[%s]' \"$a\"; done > A.TXT\n");
    fixture.Run("ARGS ;touch${IFS}HACKED $(touch HACKED) `x` 'q' C:\\SAFE\\*.*");
    EXPECT_EQ(ReadFile(fixture.InBbs("A.TXT")),
              "[;touch${IFS}HACKED][$(touch][HACKED)][`x`]['q'][C:\\SAFE\\*.*]");
    EXPECT_FALSE(PathExists(fixture.InBbs("HACKED")));
}

TEST(RunProgram, RedirectionsGoToFilesAndNul) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("SAY"), "echo \"$1\"\n");
    MakeExecutable(fixture.InBbs("COPY"), "cat\n");
    fixture.Run("SAY one > out.txt");
    fixture.Run("SAY two >>OUT.TXT");
    EXPECT_EQ(ReadFile(fixture.InBbs("out.txt")), "one\ntwo\n");
    fixture.Run("COPY < OUT.TXT > COPIED.TXT");
    EXPECT_EQ(ReadFile(fixture.InBbs("COPIED.TXT")), "one\ntwo\n");
    fixture.Run("SAY three  >NUL:");
    EXPECT_FALSE(PathExists(fixture.InBbs("NUL:")));
    EXPECT_FALSE(PathExists(fixture.InBbs("NUL")));
    EXPECT_EQ(fixture.console.written, "");
    fixture.Run("COPY < MISSING.TXT");
    EXPECT_EQ(fixture.console.written, "File not found\r\n");

    // An output target that is a symbolic link is not written through, as for a file that
    // cannot be made; the program does not run.
    TempDir outside;
    WriteFile(outside / "victim", "victim");
    ASSERT_EQ(::symlink((outside / "victim").c_str(), fixture.InBbs("ELEVEL.DAT").c_str()), 0);
    fixture.Run("SAY four > elevel.dat");
    fixture.Run("SAY five >> ELEVEL.DAT");
    EXPECT_EQ(ReadFile(outside / "victim"), "victim");
    EXPECT_EQ(fixture.console.written, "File not found\r\nFile creation error\r\nFile creation error\r\n");
}

TEST(RunProgram, ChildStartsWithDefaultSignalsWhileWeIgnoreBreaks) {
    CommandFixture fixture;
    // We ignore SIGTERM and hold back SIGUSR1 here; the child must see neither.
    using SignalAction = struct sigaction;
    SignalAction ignore{}, savedTerm{}, savedInt{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTERM, &ignore, &savedTerm);
    sigset_t usr1, savedMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, &savedMask);

    // grep, in the place of the stand-in's shell, reads the mask and dispositions it was given.
    MakeExecutable(fixture.InBbs("SIGNALS"),
                   "exec grep -E '^Sig(Ign|Blk)' /proc/self/status > SIGNALS.TXT\n");
    fixture.Run("SIGNALS");
    // A child that breaks its parent with the Ctrl-C and Ctrl-\\ signals: we must survive them.
    MakeExecutable(fixture.InBbs("BREAKER"), "kill -INT $PPID\nkill -QUIT $PPID\nexit 3\n");
    CommandResult result = fixture.Run("BREAKER");

    ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
    EXPECT_EQ(result.errorLevel, 3);
    EXPECT_EQ(ReadFile(fixture.InBbs("SIGNALS.TXT")),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    // Afterwards our own dispositions are back.
    ::sigaction(SIGINT, nullptr, &savedInt);
    EXPECT_EQ(savedInt.sa_handler, SIG_DFL);
}

// KeepSafe killed with signal 9 while its program works, run with the terminal handed over or
// started beside others (the night's zips): the program dies with it, never left writing.
TEST(RunProgram, AProgramDiesWithKeepSafeKilledWithSignal9) {
    CommandFixture fixture;
    MakeExecutable(fixture.InBbs("LONG"), "echo started >&9\nexec sleep 20\n");
    const struct {
        const char* name;
        std::function<void()> start;
    } cases[] = {
        {"run and waited for", [&fixture] { fixture.Run("LONG"); }},
        {"started beside others",
         [&fixture] {
             ProgramRun run;
             run.executable = HostPath(fixture.InBbs("LONG"));
             SpawnProgram(fixture.session, run);
             for (;;) ::pause();
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const int status = test::ProgramStatusAfterItsStarterIsKilled(each.start);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
}

TEST(ChangeDirectory, ProgramsRunInTheNewCurrentDirectory) {
    CommandFixture fixture;
    MakeDirectories(fixture.InBbs("Msgs"));
    TempDir bin;
    fixture.environment["PATH"] = bin.path();
    MakeExecutable(bin / "where", "pwd > \"" + (bin / "WHERE.TXT") + "\"\n");
    fixture.Run("CD MSGS");
    fixture.Run("WHERE");
    EXPECT_EQ(ReadFile(bin / "WHERE.TXT"), fixture.InBbs("Msgs") + "\n");
    fixture.Run("CD > CD.TXT");
    EXPECT_EQ(ReadFile(fixture.InBbs("Msgs/CD.TXT")), "C:\\BBS\\Msgs\r\n");
    fixture.Run("CD \\NOWHERE");
    EXPECT_EQ(fixture.console.written, "Invalid directory\r\n");
}

}  // namespace
}  // namespace keepsafe
