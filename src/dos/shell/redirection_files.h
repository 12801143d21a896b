#pragma once
// The host files of a command's redirections, opened as DOS opens them: '>' empties or creates,
// '>>' appends (creating when missing), '<' reads an existing file; NUL is /dev/null.
#include <optional>
#include <string>

#include "dos/kernel/paths.h"
#include "dos/shell/command_line.h"

namespace keepsafe {

// The host path a redirection names: /dev/null for NUL, else the DOS name resolved.
HostPath RedirectionHostPath(const DrivePaths& paths, const std::string& dosName);

class RedirectionFiles {
  public:
    // Never throws: what could not be opened is told by Problem().
    RedirectionFiles(const DrivePaths& paths, const Redirections& redirections);
    ~RedirectionFiles();
    RedirectionFiles(const RedirectionFiles&) = delete;
    RedirectionFiles& operator=(const RedirectionFiles&) = delete;

    int Input() const { return input_; }    // -1 when standard input is not redirected
    int Output() const { return output_; }  // -1 when standard output is not redirected
    // COMMAND.COM's words for a redirection that failed ("File not found",
    // "File creation error"); nothing when every file is open.
    const std::optional<std::string>& Problem() const { return problem_; }

  private:
    int input_ = -1;
    int output_ = -1;
    std::optional<std::string> problem_;
};

}  // namespace keepsafe
