#pragma once
// Numbered file channels, as the program uses them: text input read entry by entry, text and
// binary output, appending, byte-positioned writes, and the "CONS:" device.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dos/kernel/host_interfaces.h"
#include "dos/kernel/paths.h"

namespace keepsafe {

struct OpenChannel;  // one open file or device (channels.cpp)

// What ProbeBinary found and did.
struct ProbeOutcome {
    bool opened = false;   // a channel is open on the name
    bool created = false;  // the probe made the file
};

class FileChannels {
  public:
    FileChannels(DrivePaths& paths, ConsoleDevice& console);
    ~FileChannels();
    FileChannels(const FileChannels&) = delete;
    FileChannels& operator=(const FileChannels&) = delete;

    // Every open fails with a DosFailure naming the operation, the path as given and the reason.
    // A channel already open is closed first. "CONS:" (any case, with or without the colon)
    // opens the console device for output.
    void OpenInput(const std::string& name, int channel);  // existing file, text reading
    // Both refuse a symbolic link at name (ELOOP) rather than write where it points.
    void OpenOutput(const std::string& name, int channel);  // emptied or created
    void OpenAppend(const std::string& name, int channel);  // created when missing
    void OpenBinary(const std::string& name, int channel);  // read/write, or read alone when
                                                            // writing is refused; created empty
    // The presence probe's open: an existing file as OpenBinary opens it (through a symbolic link
    // to an existing file too); a name with no entry at all is created empty, never through a
    // link; a symbolic link to nothing opens nothing. Other failures as OpenBinary's.
    ProbeOutcome ProbeBinary(const std::string& name, int channel);
    // The next entry of a text file by the rules of KEEPSAFE.CFG; a file that ends before an
    // entry begins is a DosFailure ("Input past end of file: <name>").
    std::string ReadField(int channel);
    void WriteText(int channel, std::string_view bytes);
    void WriteLine(int channel, std::string_view bytes);                       // the bytes, then CR LF
    std::string ReadBytes(int channel, std::int32_t count);                    // in order from the first byte
    void WriteAt(int channel, std::int64_t position, std::string_view bytes);  // 1-based
    std::int64_t FileLength(int channel);
    void CloseFile(int channel);  // no effect when nothing is open on it
    void CloseAllFiles();
    int LowestFreeChannel() const;  // from 1 up
    bool IsOpen(int channel) const;

  private:
    OpenChannel& Channel(int channel, const char* operation);
    DrivePaths& paths_;
    ConsoleDevice& console_;
    std::map<int, std::unique_ptr<OpenChannel>> open_;
};

}  // namespace keepsafe
