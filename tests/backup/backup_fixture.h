#pragma once
// A BBS tree on drive C: of a temporary directory for the backup tests: the six BBS
// directories under C:\BBS with a few files each, the destination C:\DEST, and the program
// started in the main directory with the title box drawn, as the driver leaves it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe::test {

// The files of one BBS directory: name -> bytes.
using FileSet = std::map<std::string, std::string>;

// Bytes that differ from block to block, so that a misplaced block shows.
std::string PatternBytes(std::size_t length, unsigned seed);

class BackupTree {
  public:
    BackupTree();

    TempDir root;             // drive C:
    std::string destination;  // host path of C:\DEST
    // Host path and files of each BBS directory, by archive name ("MAIN.KSA" -> ...).
    std::map<std::string, std::string> hostDirectory;
    std::map<std::string, FileSet> files;
    TestProgram& program() { return *program_; }
    ProgramContext& ctx() { return program_->ctx; }

    // Arms a recorder of every page that is cleared away (a copy of the display just before).
    void RecordPages();
    std::vector<Display> pages;

  private:
    std::unique_ptr<TestProgram> program_;
};

}  // namespace keepsafe::test
