// Any bytes as a finished archive, checked as a ZIP and as an ARJ, for a backup and for a restore:
// the directory and header walks and the unpacking of every member always end, within their
// buffers, whatever the archive holds, and every offset it gives is held to its size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_check.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = keepsafe_fuzz::InputPath("archive", "");
    keepsafe_fuzz::WriteInput(path, data, size);
    for (const keepsafe::ArchiveFormat format :
         {keepsafe::ArchiveFormat::Zip, keepsafe::ArchiveFormat::Arj}) {
        for (const bool restore : {false, true}) {
            keepsafe::ArchiveCheck check;
            check.archive = keepsafe::HostPath(path);
            check.format = format;
            check.everyMemberReadHere = restore;  // no tester is named: none is ever started
            keepsafe::CheckArchive(check);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
