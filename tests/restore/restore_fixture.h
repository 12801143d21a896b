#pragma once
// A BBS tree in a temporary directory for the restore tests: the main directory (where the
// program runs, and where UNZIP.BAT, ELEVEL.DAT and any stand-in programs live) with the five
// other BBS directories below it, and SAFE beside it for the archives.
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe::test {

inline std::string MadeDirectory(const std::string& path) {
    MakeDirectories(path);
    return path;
}

struct RunResult {
    bool ended = false;                  // EndProgram was reached
    int exitCode = -1;                   // with this exit code
    std::optional<std::string> failure;  // a DosFailure's message (also: the keys ran out)
};

// Runs a part of the program that never returns until it ends or fails.
template <class Part>
RunResult RunToEnd(Part part) {
    RunResult result;
    try {
        part();
    } catch (const ProgramEnd& end) {
        result.ended = true;
        result.exitCode = end.exitCode;
    } catch (const DosFailure& failure) {
        result.failure = failure.what();
    }
    return result;
}

class RestoreTree {
  public:
    TempDir root;  // first: the members below are made inside it
    const std::string main;
    const std::string safe;
    TestProgram program;

    explicit RestoreTree(const std::string& drivesSpec = "", const std::string& mainName = "BBS")
        : main(MadeDirectory(root / mainName)),
          safe(MadeDirectory(root / "SAFE")),
          program(main, {}, drivesSpec) {
        BbsDirectories& dirs = program.ctx.dirs;
        dirs.MainDir = main;
        dirs.MsgsDir = MadeDirectory(main + "/MSGS");
        dirs.DataDir = MadeDirectory(main + "/DATA");
        dirs.MiscDir = MadeDirectory(main + "/MISC");
        dirs.LogsDir = MadeDirectory(main + "/LOGS");
        dirs.MenuDir = MadeDirectory(main + "/MENU");
    }

    ProgramContext& ctx() { return program.ctx; }
    // A program of this name in the main directory, found before the host's.
    void StandIn(const std::string& name, const std::string& script) {
        MakeExecutable(main + "/" + name, script);
    }
    std::string InMain(const std::string& name) const { return main + "/" + name; }
    // The six archives of a backup of empty directories in SAFE (a ZIP end record each), for the
    // tests whose stand-in PKUNZIP only answers: the restore reads all six before a step runs.
    void EmptyArchives() const {
        const std::string endRecord("PK\x05\x06" + std::string(18, '\0'));
        for (const char* name : {"MAIN.KSA", "MSGS.KSA", "DATA.KSA", "MISC.KSA", "LOGS.KSA", "MENU.KSA"})
            WriteFile(safe + "/" + name, endRecord);
    }
};

// A rectangle of the display, every cell in the given colours.
inline bool AllCells(const TestProgram& p, int top, int bottom, int left, int right, int foreground,
                     int background) {
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
            const Cell& cell = p.CellAt(row, column);
            if (cell.foreground != foreground || cell.background != background)
                return false;
        }
    return true;
}

// The background of every cell of a rectangle.
inline bool AllBackground(const TestProgram& p, int top, int bottom, int left, int right, int background) {
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            if (p.CellAt(row, column).background != background)
                return false;
    return true;
}

// The characters of a row from a column, `length` of them.
inline std::string TextAt(const TestProgram& p, int row, int column, std::size_t length) {
    return p.console.display.RowText(row).substr(static_cast<std::size_t>(column - 1), length);
}

}  // namespace keepsafe::test
