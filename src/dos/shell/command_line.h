#pragma once
// One command line taken apart as COMMAND.COM takes it before anything runs: the command word,
// the text after it, that text's words, and the redirections. Pure: touches no disk.
#include <string>
#include <vector>

#include "dos/kernel/ascii.h"

namespace keepsafe {

// The DOS names after '<', '>' and '>>'; empty when that stream is not redirected.
struct Redirections {
    std::string input;
    std::string output;
    bool append = false;  // ">>": written after what the file holds
};

struct CommandLine {
    std::string name;                // the command word as typed: "PKZIP", "UNZIP.BAT", "ECHO"
    std::string rawTail;             // everything after the command word, redirections included (for IF)
    std::string text;                // the tail with the redirections cut out: what ECHO writes
    std::vector<std::string> words;  // text split on blanks; a "quoted part" keeps its blanks
    Redirections redirections;
    bool syntaxError = false;  // a '<' or '>' with no file name after it
};

CommandLine ParseCommandLine(const std::string& line);

// Splits on blanks (space, tab); double quotes group and are dropped.
std::vector<std::string> SplitWords(const std::string& text);

// NUL and NUL: in any letter case: the device that swallows everything.
bool IsNulDevice(const std::string& name);

}  // namespace keepsafe
