/*
 * Holds the fixed tables that drive a backup run and turns their entries into archiver command
 * lines. A row number indexes ArchiveSets and a method's CommandHead alike, so a change of order
 * in one must be made in both, or an archiver would pack a directory under another's archive name.
 */
#include "backup/archive_set.h"

namespace keepsafe {

// The order of a backup run: the log directory fourth, the miscellaneous one fifth.
// clang-format off
const std::array<ArchiveSet, 6> ArchiveSets = {{
    {"MAIN.KSA", BbsEntry::Main, " \xFE" "Main Renegade Directory", 9, 24, 6},
    {"MSGS.KSA", BbsEntry::Msgs, " \xFE" "Messsage Directory", 10, 30, 5},
    {"DATA.KSA", BbsEntry::Data, " \xFE" "Data Directory", 11, 35, 8},
    {"LOGS.KSA", BbsEntry::Logs, " \xFE" "Log files Directory", 12, 41, 6},
    {"MISC.KSA", BbsEntry::Misc, " \xFE" "Misc files Directory", 13, 46, 8},
    {"MENU.KSA", BbsEntry::Menu, " \xFE" "Menu files Directory", 14, 52, 7},
}};
// clang-format on

const ArchiveMethod PkzipMethod = {
    "-M1",
    "Zip",
    false,
    {"PKZIP main.KSA *.* ", "Pkzip Msgs.KSA *.* ", "Pkzip data.KSA *.* ", "pkzip logs.KSA *.* ",
     "pkzip misc.KSA *.* ", "pkzip menu.KSA *.* "},
    ArchiveFormat::Zip,
};

// With StatusPageFirst true, RunArchiveBackup draws the status page before it checks free space;
// for PkzipMethod it draws the page after.
const ArchiveMethod ArjMethod = {
    "-M2",
    "Arj",
    true,
    {"ARJ a main.KSA ", "ARJ a Msgs.KSA ", "ARJ a data.KSA ", "ARJ a logs.KSA ", "ARJ a misc.KSA ",
     "ARJ a menu.KSA "},
    ArchiveFormat::Arj,
};

std::string ArchiveCommandLine(const ArchiveMethod& method, std::size_t row) {
    return std::string(method.CommandHead.at(row)) + " >NUL:";
}

// Only blanks separate words, so a tab would stay in the word. An empty or all-blank line gives an
// empty string.
std::string ProgramWord(const std::string& commandLine) {
    const std::size_t start = commandLine.find_first_not_of(' ');
    if (start == std::string::npos)
        return "";
    const std::size_t end = commandLine.find(' ', start);
    return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace keepsafe
