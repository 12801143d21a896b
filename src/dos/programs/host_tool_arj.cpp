// ARJ through Debian's arj 3.10.
#include <cstdint>
#include <ctime>

#include "dos/kernel/dos_failure.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

namespace {

bool IsSwitch(const std::string& word) {
    return !word.empty() && word[0] == '-';
}

std::string BaseName(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// arj 3.10 never finishes on a name beginning with a dot, and takes '*' and '?' in a name as a
// pattern (which may match a dot-file), so such names are left out.
bool ArjCannotAdd(const std::string& name) {
    std::string base = BaseName(name);
    return base.empty() || base[0] == '.' || base.find_first_of("*?") != std::string::npos;
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// An ARJ archive with no files: the main header, as arj 3.10 writes it, and the end marker.
// arj itself deletes an archive that has become empty, so it cannot make one.
std::string EmptyArjArchive(const std::string& archiveName) {
    // Written as host UNIX, whose time stamps arj keeps as seconds since 1970.
    std::uint32_t stamp = static_cast<std::uint32_t>(std::time(nullptr));
    std::string header;
    header += static_cast<char>(34);    // size of the fixed part
    header += static_cast<char>(11);    // archiver version
    header += static_cast<char>(1);     // version needed to extract
    header += static_cast<char>(2);     // host: UNIX
    header += static_cast<char>(0);     // flags
    header += static_cast<char>(0);     // security version
    header += static_cast<char>(2);     // file type: main header
    header += static_cast<char>(0);     // reserved
    PutLittleEndian(header, stamp, 4);  // created
    PutLittleEndian(header, stamp, 4);  // modified
    PutLittleEndian(header, 0, 4);      // archive size
    PutLittleEndian(header, 0, 4);      // security envelope position
    PutLittleEndian(header, 0, 2);      // where the name in a path begins
    PutLittleEndian(header, 0, 2);      // security envelope length
    PutLittleEndian(header, 0, 4);      // encryption version, last chapter, protection, flags
    PutLittleEndian(header, 0, 2);      // spare
    header += archiveName;
    header += '\0';
    header += '\0';  // no comment
    std::string archive = "\x60\xEA";
    PutLittleEndian(archive, static_cast<std::uint32_t>(header.size()), 2);
    archive += header;
    PutLittleEndian(archive, Crc32(header), 4);
    PutLittleEndian(archive, 0, 2);  // no extended header
    archive += std::string("\x60\xEA\x00\x00", 4);
    return archive;
}

std::string LeftOutNote(const std::vector<std::string>& leftOut) {
    if (leftOut.empty())
        return "";
    std::string note = "ARJ: left out dot-files:";
    for (const std::string& name : leftOut) note += " " + name;
    return note + "\n";
}

// "ARJ a archive [files...]": the files are listed here, so that arj never meets a dot-file.
CommandResult AddFiles(CommandSession& session, const CommandLine& command) {
    const std::string& verb = command.words[0];
    std::vector<std::string> switches, operands;
    for (std::size_t i = 1; i < command.words.size(); ++i) {
        (IsSwitch(command.words[i]) ? switches : operands).push_back(command.words[i]);
    }
    if (operands.empty())
        return RunHostTool(session, "arj", command.words, command.redirections, "");
    if (FindOnPath(session, "arj").empty())
        return BadCommand(session);
    std::string archive;
    try {
        archive = session.paths.Resolve(WithDefaultExtension(operands[0], ".ARJ"));
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("ARJ: ") + failure.what() + "\n");
        return FinishedWith(session, 2);  // arj's code for a fatal error
    }
    std::vector<std::string> patterns(operands.begin() + 1, operands.end());
    std::vector<std::string> files, leftOut;
    for (const std::string& file : FilesToArchive(session, patterns, archive)) {
        (ArjCannotAdd(file) ? leftOut : files).push_back(file);
    }
    std::string note = LeftOutNote(leftOut);
    if (files.empty()) {
        std::string reason;
        if (!PathExists(archive) && !WriteNewFile(archive, EmptyArjArchive(BaseName(archive)), reason)) {
            TellUser(session, note + "ARJ: cannot create " + archive + " (" + reason + ")\n");
            return FinishedWith(session, 2);
        }
        if (!note.empty())
            TellUser(session, note);
        return FinishedWith(session, 0);
    }
    // -y answers every question with yes, so arj never waits for a key.
    std::vector<std::string> arguments{verb, "-y"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back(archive);
    arguments.push_back("--");
    return AddInChunks(session, "arj", arguments, files, command.redirections, note);
}

}  // namespace

// ARJ with the same words; the adding commands get their file list from here, and -y keeps
// arj from ever waiting for a key.
CommandResult RunArj(CommandSession& session, const CommandLine& command) {
    if (command.words.empty())
        return RunHostTool(session, "arj", {}, command.redirections, "");
    std::string verb = UpperCase(command.words[0]);
    if (verb == "A" || verb == "U")
        return AddFiles(session, command);
    std::vector<std::string> arguments{command.words[0], "-y"};
    arguments.insert(arguments.end(), command.words.begin() + 1, command.words.end());
    return RunHostTool(session, "arj", arguments, command.redirections, "");
}

}  // namespace keepsafe
