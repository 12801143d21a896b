// Any bytes as a finished ZIP archive: whatever the archive check calls sound, for a backup or for a
// restore, Info-ZIP unzip restores as the check read it. unzip -t passes it, and unzip -Z1 lists the
// names the central directory gives, in its order. unzip runs as a child with an argument vector on
// a temporary file (slow: a few hundred inputs a second at most, which is what this target is for).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "archive/zip_directory.h"
#include "fuzz_input_file.h"
#include "host/child_process.h"

namespace {

const char* const Unzip = "/usr/bin/unzip";

bool CalledSound(const std::string& path) {
    for (const bool restore : {false, true}) {
        keepsafe::ArchiveCheck check;
        check.archive = keepsafe::HostPath(path);
        check.everyMemberReadHere = restore;  // no tester is named: sound means read here, whole
        if (keepsafe::CheckArchive(check).Sound())
            return true;
    }
    return false;
}

std::string UnzipSays(const std::string& path, const char* option, bool& passed) {
    keepsafe::CapturedRun run;
    run.executable = Unzip;
    run.arguments = {"unzip", option, path};
    run.environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    run.outputKept = 1 << 20;
    run.timeLimitSeconds = 20;
    const keepsafe::Result<keepsafe::ChildEnd> end = keepsafe::RunCaptured(run);
    if (!end)
        std::abort();  // unzip cannot be started: this target has nothing to hold the check to
    passed = end->Succeeded();
    return end->output;
}

// A name unzip -Z1 shows as it is stored: printable ASCII.
bool Printable(const std::string& name) {
    for (const char c : name) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

void HoldToUnzip(const std::string& path) {
    std::vector<std::string> names;
    keepsafe::ArchiveFile file{keepsafe::HostPath(path)};
    if (!keepsafe::ForEachZipEntry(file,
                                   [&names](keepsafe::ZipEntry&& entry) { names.push_back(entry.name); }))
        std::abort();  // called sound, and its directory cannot be read
    if (names.empty())
        return;  // unzip only warns that an empty archive is empty
    bool tested = false, listed = false;
    const std::string testWords = UnzipSays(path, "-tqq", tested);
    if (!tested) {
        std::fprintf(stderr, "called sound, and unzip -t refuses it: %s\n", testWords.c_str());
        std::abort();
    }
    const std::string listing = UnzipSays(path, "-Z1", listed);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        lines.push_back(listing.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    bool same = listed && lines.size() == names.size();
    for (std::size_t i = 0; same && i < names.size(); ++i)
        same = !Printable(names[i]) || lines[i] == names[i];
    if (!same) {
        std::fprintf(stderr, "called sound, and unzip -Z1 lists other names:\n%s\n", listing.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = keepsafe_fuzz::InputPath("unzip", ".zip");
    keepsafe_fuzz::WriteInput(path, data, size);
    if (CalledSound(path))
        HoldToUnzip(path);
    ::unlink(path.c_str());
    return 0;
}
