/*
 * Holds the fixed order and batch text of the ZIP restore, and translates between them and
 * ZipRestore: UnzipCommandLine starts the batch for a step, and OutcomeOf reads the word it
 * leaves.
 */
#include "restore/zip_restore.h"

namespace keepsafe {

// The order of a restore: configuration-file order, the miscellaneous directory before the logs.
const std::array<RestoreStep, 6> RestoreOrder = {{
    {"MAIN.KSA", BbsEntry::Main, "RESTORING MAIN.KSA"},
    {"MSGS.KSA", BbsEntry::Msgs, "RESTORING MSGS.KSA"},
    {"DATA.KSA", BbsEntry::Data, "RESTORING DATA.KSA"},
    {"MISC.KSA", BbsEntry::Misc, "RESTORING MISC.KSA"},
    {"LOGS.KSA", BbsEntry::Logs, "RESTORING LOGS.KSA"},
    {"MENU.KSA", BbsEntry::Menu, "RESTORING MENU.KSA"},
}};

// IF ERRORLEVEL n is true for n and above, so the tests must run from high to low: 51 fails 255,
// passes 50 and writes 50.
const std::array<const char*, 27> UnzipBatchLines = {
    "@ECHO OFF",
    "REM -----Start of Unzip.bat -----",
    "PKUNZIP %1 %2 %3 %4 %5",
    "IF ERRORLEVEL 255 GOTO BREAK101",
    "IF ERRORLEVEL 50 GOTO DISKFULL",
    "IF ERRORLEVEL 9 GOTO NINE",
    "IF ERRORLEVEL  0 GOTO ZIPOK",
    "",
    "",
    ":NINE",
    "ECHO 9 > ELEVEL.DAT",
    "GOTO END",
    "",
    ":DISKFULL",
    "ECHO 50 > ELEVEL.DAT",
    "GOTO END",
    "",
    ":ZIPOK",
    "ECHO ZIPOK > ELEVEL.DAT",
    "GOTO END",
    "",
    ":BREAK101",
    "ECHO 255 > ELEVEL.DAT",
    "GOTO END",
    "",
    ":END",
    "EXIT",
};

// The match is exact, so the blank ECHO writes before the ">" must be gone already.
RestoreOutcome OutcomeOf(const std::string& word) {
    if (word == "9")
        return RestoreOutcome::NoArchives;
    if (word == "255")
        return RestoreOutcome::Aborted;
    if (word == "50")
        return RestoreOutcome::DiskFull;
    return RestoreOutcome::NextStep;
}

// Nothing is put between arg2 and the archive name, so arg2 must bring its own trailing separator.
std::string UnzipCommandLine(const std::string& arg2, const RestoreStep& step, const BbsPlan& plan) {
    return "UNZIP.BAT " + arg2 + step.ArchiveName + " " + plan[step.Target].dosName;
}

}  // namespace keepsafe
