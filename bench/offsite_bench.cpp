// The off-site copy of a set alone, the way a backup makes it after the six are in place (the
// remote's nights listed, the six copied, checked there, the oldest beyond what is kept removed):
//   keepsafe_offsite_bench RCLONE REMOTE:PATH DIRECTORY
// Prints the result line; exits 0 when the copy was made and checked.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "store/offsite_copy.h"

extern char** environ;

int main(int argc, char** argv) {
    using namespace keepsafe;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RCLONE REMOTE:PATH DIRECTORY\n", argv[0]);
        return 2;
    }
    OffsiteRun run;
    run.rclone.executable = argv[1];
    run.remote = argv[2];
    for (char** entry = environ; *entry != nullptr; ++entry) run.rclone.environment.emplace_back(*entry);
    const std::vector<std::string> archives = {"MAIN.KSA", "MSGS.KSA", "DATA.KSA",
                                               "LOGS.KSA", "MISC.KSA", "MENU.KSA"};
    const OffsiteResult result = CopyOffsite(run, HostPath(argv[3]), archives);
    std::printf("%s\n", result.Line().c_str());
    return result.checked ? 0 : 1;
}
