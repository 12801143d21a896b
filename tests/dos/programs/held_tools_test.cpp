#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "dos/kernel/dos_failure.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/command_session_fixture.h"
#include "dos/shell/host_tools.h"
#include "host/child_process.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::CommandFixture;
using test::MadeDirectory;
using test::MakeExecutable;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A stand-in host tool that says which it is in the log the environment names.
void MakeTool(const std::string& path, const std::string& says) {
    MakeExecutable(path, "echo " + says + " >> \"$TOOL_LOG\"\n");
}

CommandResult RunHeldTool(CommandFixture& fixture) {
    return RunHostTool(fixture.session, "keepsafe-tool", HostToolRun{}, Redirections{});
}

// What the first lookup found is what runs at every command after: a tool of that name that turns
// up later earlier on PATH (a restore unpacking one there) is never run, nor one PATH leads to
// when PATH itself has changed.
TEST(HeldTools, TheToolTheFirstLookupFoundRunsAtEveryCommand) {
    CommandFixture fixture;
    TempDir first, second, other;
    const std::string log = fixture.dir / "tool.log";
    fixture.environment["TOOL_LOG"] = log;
    fixture.environment["PATH"] = first.path() + ":" + second.path();
    MakeTool(second / "keepsafe-tool", "found");
    EXPECT_EQ(HostTool(fixture.session, "keepsafe-tool").path.Str(), second / "keepsafe-tool");
    ASSERT_EQ(RunHeldTool(fixture).errorLevel, 0);

    MakeTool(first / "keepsafe-tool", "unpacked-later");
    MakeTool(other / "keepsafe-tool", "elsewhere");
    ASSERT_EQ(RunHeldTool(fixture).errorLevel, 0);
    fixture.environment["PATH"] = other.path();
    ASSERT_EQ(RunHeldTool(fixture).errorLevel, 0);
    EXPECT_EQ(ReadFile(log), "found\nfound\nfound\n");
    EXPECT_EQ(HostTool(fixture.session, "keepsafe-tool").path.Str(), second / "keepsafe-tool");

    // A tool not found at its first lookup stays not found: "Bad command or file name".
    EXPECT_FALSE(HostTool(fixture.session, "keepsafe-none").Found());
    MakeTool(other / "keepsafe-none", "too-late");
    EXPECT_FALSE(RunHostTool(fixture.session, "keepsafe-none", HostToolRun{}, Redirections{}).programFound);
}

// A held tool that is written over, replaced by another file under its name, or removed, is no
// longer the file found: it is not run, and the failure names it. The path a program started
// outside the interpreter is given refuses it the same way.
TEST(HeldTools, AToolThatChangedIsRefusedNamingIt) {
    struct Case {
        const char* what;
        void (*change)(const std::string& tool);
    };
    const Case cases[] = {
        {"written over", [](const std::string& tool) { MakeTool(tool, "written-over-and-longer"); }},
        {"replaced",
         [](const std::string& tool) {
             MakeTool(tool + ".new", "found");
             ::rename((tool + ".new").c_str(), tool.c_str());
         }},
        {"removed", [](const std::string& tool) { ::unlink(tool.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandFixture fixture;
        TempDir bin;
        const std::string tool = bin / "keepsafe-tool";
        const std::string log = fixture.dir / "tool.log";
        fixture.environment["TOOL_LOG"] = log;
        fixture.environment["PATH"] = bin.path();
        MakeTool(tool, "found");
        ASSERT_EQ(RunHeldTool(fixture).errorLevel, 0);
        EXPECT_EQ(HeldToolChanged(HostTool(fixture.session, "keepsafe-tool")), std::nullopt);
        c.change(tool);
        const std::string refusal = HeldToolChanged(HostTool(fixture.session, "keepsafe-tool")).value_or("");
        EXPECT_EQ(refusal.rfind("Program changed: " + tool + " (", 0), 0u) << refusal;
        try {
            RunHeldTool(fixture);
            ADD_FAILURE() << "the changed tool ran";
        } catch (const DosFailure& failure) {
            EXPECT_EQ(failure.what(), refusal);
        }
        EXPECT_THROW(HeldToolPath(fixture.session, "keepsafe-tool"), DosFailure);
        EXPECT_EQ(ReadFile(log), "found\n") << "only the run before the change";
    }
}

// No host tool is looked for in a directory the sysop configured, nor in one under it: a restore
// writes there. The next entry of PATH is looked in instead.
TEST(HeldTools, ABbsDirectoryOnPathIsPassedOver) {
    CommandFixture fixture;
    TempDir bin;
    const std::string bbsBin = MadeDirectory(fixture.bbs + "/BIN");
    MakeTool(fixture.bbs + "/keepsafe-tool", "in-the-bbs");
    MakeTool(bbsBin + "/keepsafe-tool", "under-the-bbs");
    MakeTool(bin / "keepsafe-tool", "found");
    fixture.session.configuredDirectories = {HostPath(fixture.bbs)};
    fixture.environment["PATH"] = fixture.bbs + ":" + bbsBin + ":" + bin.path();
    EXPECT_EQ(HostTool(fixture.session, "keepsafe-tool").path.Str(), bin / "keepsafe-tool");
    fixture.environment["PATH"] = fixture.bbs + "/:" + bbsBin;
    EXPECT_FALSE(HostTool(fixture.session, "keepsafe-other").Found());
    MakeTool(fixture.bbs + "/keepsafe-other", "in-the-bbs");
    EXPECT_FALSE(HostTool(fixture.session, "keepsafe-other").Found());
}

// The held path runs the very file found, a script included (its interpreter opens it again),
// whatever is under the tool's name by then.
TEST(HeldTools, TheHeldPathStartsTheFileFoundAScriptIncluded) {
    CommandFixture fixture;
    TempDir bin;
    fixture.environment["PATH"] = bin.path();
    MakeExecutable(bin / "keepsafe-tool", "echo found \"$1\"\n");
    const HostPath held = HeldToolPath(fixture.session, "keepsafe-tool");
    EXPECT_EQ(held.Str().rfind("/proc/self/fd/", 0), 0u) << held.Str();
    EXPECT_EQ(held.Shown(), bin / "keepsafe-tool");
    ASSERT_EQ(::rename((bin / "keepsafe-tool").c_str(), (bin / "moved").c_str()), 0);
    WriteFile(bin / "keepsafe-tool", "not a program");
    CapturedRun run;
    run.executable = held.Str();
    run.arguments = {"keepsafe-tool", "word"};
    const Result<ChildEnd> end = RunCaptured(run);
    ASSERT_TRUE(end.Ok()) << end.Reason();
    EXPECT_TRUE(end->Succeeded()) << end->output;
    EXPECT_EQ(end->output, "found word\n");
}

}  // namespace
}  // namespace keepsafe
