/*
 * Prepares what the backup tests start from. The constructor writes a small tree of files under
 * the temporary root, keeps the same bytes and the host paths by archive name, and then starts a
 * program that sees that root as drive C. Tests can therefore compare an archive with the maps
 * instead of rereading the disk.
 */
#include "backup/backup_fixture.h"

#include "backup/archive_set.h"
#include "console/title_box.h"

namespace keepsafe::test {

// Steps a linear congruential generator whose unsigned arithmetic wraps, so equal length and seed
// give equal bytes. Bits 16 to 23 are taken because the low byte of the state repeats after 256
// steps.
std::string PatternBytes(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

BackupTree::BackupTree() : destination(root / "DEST") {
    // Letter case as a sysop's tree might have it: the program looks names up case-free.
    const std::map<std::string, std::pair<std::string, FileSet>> tree = {
        {"MAIN.KSA", {"MAIN", {{"RENEGADE.DAT", PatternBytes(3000, 1)}, {"renegade.cfg", "modem=COM2\r\n"}}}},
        {"MSGS.KSA",
         {"MSGS", {{"GENERAL.MSG", PatternBytes(40000, 2)}, {"email.hdr", PatternBytes(700, 3)}}}},
        {"DATA.KSA", {"DATA", {{"USERS.DAT", PatternBytes(16001, 4)}, {"Names.lst", "SYSOP\r\nGUEST\r\n"}}}},
        {"LOGS.KSA", {"LOGS", {{"CALLERS.LOG", "1 call today\r\n"}}}},
        {"MISC.KSA", {"MISC", {{"NOTICE.TXT", "Back up often.\r\n"}, {"empty.txt", ""}}}},
        {"MENU.KSA", {"MENU", {{"MAIN.MNU", PatternBytes(1200, 5)}, {"GLOBAL.MNU", PatternBytes(90, 6)}}}},
    };
    MakeDirectories(destination);
    for (const auto& [archive, entry] : tree) {
        const std::string host = root / ("BBS/" + entry.first);
        MakeDirectories(host);
        for (const auto& [name, bytes] : entry.second) WriteFile(host + "/" + name, bytes);
        hostDirectory[archive] = host;
        files[archive] = entry.second;
    }

    // Must follow the loop: before it, operator[] would insert an empty path for MAIN.KSA.
    program_ = std::make_unique<TestProgram>(hostDirectory["MAIN.KSA"], std::vector<std::string>{},
                                             "C=" + root.path());
    BbsDirectories& dirs = program_->ctx.dirs;
    dirs.MainDir = "C:\\BBS\\MAIN";
    dirs.MsgsDir = "C:\\BBS\\MSGS";
    dirs.DataDir = "C:\\BBS\\DATA";
    dirs.MiscDir = "C:\\BBS\\MISC";
    dirs.LogsDir = "C:\\BBS\\LOGS";
    dirs.MenuDir = "C:\\BBS\\MENU";
    program_->ctx.args.Arg1 = "-M1";
    program_->ctx.args.Arg2 = "C:\\DEST\\";
    // The driver draws the title box before every backup run; it opens the ConsoleChannel.
    TitleBox(program_->dos, false);
}

void BackupTree::RecordPages() {
    // The callback holds this, so the tree must not be moved once armed. The constructor's title
    // box comes earlier and is not recorded.
    program_->console.display.beforeClear = [this](const Display& page) { pages.push_back(page); };
}

}  // namespace keepsafe::test
