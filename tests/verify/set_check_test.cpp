// -CHECK in-process on a real set made by the real archivers: each case the six words of the
// status page, the findings page and the exit code; the set is never written to.
#include "verify/set_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "backup/archive_backup.h"
#include "backup/backup_fixture.h"
#include "console/title_box.h"

namespace keepsafe {
namespace {

using test::BackupTree;
using test::TestProgram;

constexpr int FirstStatusRow = 9;

struct Checked {
    int exitCode = -1;
    std::vector<std::string> words;  // the status page's six words, in the order of the set
    std::string findings;            // the findings page, row by row
    std::string transcript;          // the findings whole, as a cron mail has them
};

Checked RunCheck(BackupTree& tree, const std::string& destination) {
    TestProgram program(tree.hostDirectory["MAIN.KSA"], {"-CHECK", destination}, "C=" + tree.root.path());
    program.ctx.dirs = tree.ctx().dirs;
    program.ctx.args.Arg1 = "-CHECK";
    program.ctx.args.Arg2 = destination;
    Display statusPage;
    program.console.display.beforeClear = [&statusPage](const Display& page) { statusPage = page; };
    TitleBox(program.dos, false);
    Checked checked;
    const ProgramEnd end = RunSetCheck(program.ctx);
    checked.exitCode = end.exitCode;
    for (int row = FirstStatusRow; row < FirstStatusRow + 6; ++row) {
        std::string word = statusPage.RowText(row).substr(22, 4);
        word.erase(word.find_last_not_of(' ') + 1);
        checked.words.push_back(word);
    }
    for (int row = 1; row <= 25; ++row) checked.findings += program.Row(row) + "\n";
    for (const std::string& line : end.report.lines) checked.transcript += line + "\n";
    return checked;
}

// Every file of a directory with its size and modification time, to show nothing was written.
std::string Stamps(const std::string& directory) {
    std::string stamps;
    for (const std::string& name : test::DirectoryNames(directory)) {
        struct stat st {};
        ::stat((directory + "/" + name).c_str(), &st);
        stamps += name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtime) + "\n";
    }
    return stamps;
}

void FlipByte(const std::string& path, long offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset);
    const char c = static_cast<char>(file.get() ^ 0x55);
    file.seekp(offset);
    file.put(c);
}

void BackUp(BackupTree& tree, const ArchiveMethod& method, const std::string& destination) {
    tree.ctx().args.Arg2 = destination;
    EXPECT_THROW(RunArchiveBackup(tree.ctx(), method), ProgramEnd);
}

TEST(SetCheck, EachCaseWithItsWordsFindingsAndExitCode) {
    BackupTree tree;
    test::MakeDirectories(tree.root / "ARJ");
    BackUp(tree, PkzipMethod, "C:\\DEST\\");
    {
        BackupTree arj;  // the ARJ set of a tree of its own, its program run to its end
        test::MakeDirectories(arj.root / "ARJ");
        BackUp(arj, ArjMethod, "C:\\ARJ\\");
        test::MakeDirectories(tree.root / "ARJ");
        for (const std::string& name : test::DirectoryNames(arj.root / "ARJ"))
            test::WriteFile(tree.root / ("ARJ/" + name), test::ReadFile(arj.root / ("ARJ/" + name)));
    }
    const auto copySet = [&tree](const std::string& folder, const std::vector<std::string>& archives) {
        test::MakeDirectories(tree.root / folder);
        for (const std::string& name : archives)
            test::WriteFile(tree.root / (folder + "/" + name), test::ReadFile(tree.destination + "/" + name));
    };
    const std::vector<std::string> six = {"MAIN.KSA", "MSGS.KSA", "DATA.KSA",
                                          "LOGS.KSA", "MISC.KSA", "MENU.KSA"};
    copySet("DEST/20261223", six);
    copySet("PART", {"MAIN.KSA", "MSGS.KSA", "LOGS.KSA", "MISC.KSA"});
    copySet("DAMAGED", six);
    FlipByte(tree.root / "DAMAGED/DATA.KSA", 2000);  // inside USERS.DAT's data
    test::MakeDirectories(tree.root / "EMPTY");

    const std::string ok = "OK", bad = "Bad";
    const struct Case {
        const char* destination;
        std::vector<std::string> words;
        int exitCode;
        std::vector<std::string> findings;
    } cases[] = {
        {"C:\\DEST\\",
         {ok, ok, ok, ok, ok, ok},
         0,
         {"KeepSafe: -CHECK C:\\DEST\\: all six archives sound", "MAIN.KSA: OK, the same as the directory",
          "MENU.KSA: OK, the same as the directory"}},
        {"C:\\DEST\\20261223\\", {ok, ok, ok, ok, ok, ok}, 0, {"all six archives sound"}},
        {"C:\\ARJ\\", {ok, ok, ok, ok, ok, ok}, 0, {"all six archives sound", "DATA.KSA: OK, the same"}},
        {"C:\\NOWHERE\\",
         {bad, bad, bad, bad, bad, bad},
         1,
         {"-CHECK C:\\NOWHERE\\: 6 archives Bad", "MAIN.KSA: Bad: it is not there"}},
        {"C:\\EMPTY\\",
         {bad, bad, bad, bad, bad, bad},
         1,
         {"6 archives Bad", "MENU.KSA: Bad: it is not there"}},
        {"C:\\PART\\",
         {ok, ok, bad, ok, ok, bad},
         1,
         {"2 archives Bad", "DATA.KSA: Bad: it is not there", "MENU.KSA: Bad: it is not there",
          "MISC.KSA: OK, the same as the directory"}},
        {"C:\\DAMAGED\\",
         {ok, ok, bad, ok, ok, ok},
         1,
         {"1 archive Bad", "DATA.KSA: Bad: it fails its test (USERS.DAT"}},
        // A set on a drive the map does not name is not judged at all, and is not called Bad six times.
        {"D:\\DEST\\",
         {bad, "", "", "", "", ""},
         1,
         {"KeepSafe: -CHECK D:\\DEST\\: the check FAILED: Invalid drive specification",
          "the check failed: Invalid drive specification"}},
    };
    const std::string before = Stamps(tree.destination) + Stamps(tree.root / "DAMAGED");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const Checked checked = RunCheck(tree, c.destination);
        EXPECT_EQ(checked.exitCode, c.exitCode);
        EXPECT_EQ(checked.words, c.words);
        for (const std::string& line : c.findings)
            EXPECT_NE(checked.findings.find(line), std::string::npos) << line << "\n" << checked.findings;
    }
    EXPECT_EQ(Stamps(tree.destination) + Stamps(tree.root / "DAMAGED"), before);
}

// Against the live directories: what a restore would change, bring back, and leave alone.
TEST(SetCheck, NamesWhatARestoreWouldChange) {
    BackupTree tree;
    BackUp(tree, PkzipMethod, "C:\\DEST\\");
    test::WriteFile(tree.hostDirectory["MSGS.KSA"] + "/GENERAL.MSG",
                    test::PatternBytes(40000, 9));  // same size
    test::WriteFile(tree.hostDirectory["LOGS.KSA"] + "/CALLERS.LOG", "2 calls today, one more\r\n");
    test::WriteFile(tree.hostDirectory["LOGS.KSA"] + "/NEW.LOG", "since the backup\r\n");
    ASSERT_EQ(std::remove((tree.hostDirectory["MENU.KSA"] + "/GLOBAL.MNU").c_str()), 0);
    // A directory that cannot be read is not one a restore would fill: what it would change is
    // not known.
    const std::string misc = tree.hostDirectory["MISC.KSA"];
    ASSERT_EQ(std::rename(misc.c_str(), (misc + ".AWAY").c_str()), 0);
    const Checked checked = RunCheck(tree, "C:\\DEST\\");
    ASSERT_EQ(std::rename((misc + ".AWAY").c_str(), misc.c_str()), 0);
    EXPECT_EQ(checked.exitCode, 0);  // the set is sound; the differences are the directories'
    for (const char* line : {"MSGS.KSA: OK; a restore would change 1 (GENERAL.MSG)",
                             "LOGS.KSA: OK; a restore would change 1 (CALLERS.LOG), leave 1 the set does not "
                             "hold (NEW.LOG)",
                             "MENU.KSA: OK; a restore would bring back 1 (GLOBAL.MNU)",
                             "DATA.KSA: OK, the same as the directory",
                             "MISC.KSA: OK; what a restore would change is not known: C:\\BBS\\MISC cannot "
                             "be read (No such file or directory)"})
        EXPECT_NE(checked.transcript.find(line), std::string::npos) << line << "\n" << checked.transcript;
    // On the page a finding too long for a row goes on in the row below.
    EXPECT_NE(checked.findings.find(
                  "LOGS.KSA: OK; a restore would change 1 (CALLERS.LOG), leave 1 the set does not\n"
                  "    hold (NEW.LOG)\n"),
              std::string::npos)
        << checked.findings;
}

}  // namespace
}  // namespace keepsafe
