#pragma once
// A batch file being run: its lines, its parameters and where it stands. It runs over any line
// source; what a line does is up to the dispatcher handed to RunBatch.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace keepsafe {

struct BatchFile {
    std::vector<std::string> lines;
    std::vector<std::string> parameters;  // %0 the batch's name as typed, then %1.. its words
    std::size_t nextLine = 0;
    bool echoOn = true;
    bool finished = false;  // EXIT, a missing label, or a batch file chained in its place
};

// Lines end at CR LF or LF (a lone CR too); a Ctrl-Z ends the file, as DOS editors wrote it.
std::vector<std::string> SplitBatchLines(const std::string& text);

// %0..%9 are the parameters (empty when not given), %% is one %, %NAME% is an environment
// variable (empty when unset); a % with nothing of the kind after it is dropped.
std::string ExpandBatchLine(const std::string& line, const std::vector<std::string>& parameters,
                            const std::function<std::string(const std::string&)>& environment);

// Moves to the line after the first ":label" matching label (case-free, a leading ':' in the
// label allowed). False when there is none; the position is then unchanged.
bool GotoLabel(BatchFile& batch, const std::string& label);

struct BatchHooks {
    std::function<void(BatchFile&, const std::string& line)> runLine;  // one command
    std::function<void(const std::string& line)> echoLine;             // a command shown while ECHO is on
    std::function<std::string(const std::string& name)> environment;   // for %NAME%
};

// Runs the batch from where it stands until it ends. Labels and empty lines are passed over;
// '@' before a command keeps it from being shown.
void RunBatch(BatchFile& batch, const BatchHooks& hooks);

}  // namespace keepsafe
