#include "backup/archive_mover.h"

namespace keepsafe {

namespace {

constexpr int SourceChannel = 1;
constexpr int DestinationChannel = 2;

// Tidying up after a failure must not hide the failure that brought us here, so its own
// failures are dropped.
void CloseQuietly(DosServices& dos) {
    try {
        dos.CloseAllFiles();
    } catch (const DosFailure&) {
    }
}

void DeleteQuietly(DosServices& dos, const std::string& name) {
    try {
        dos.DeleteFile(name);
    } catch (const DosFailure&) {
    }
}

}  // namespace

std::vector<MoveBlock> MoveBlocks(std::int32_t length) {
    std::vector<MoveBlock> blocks;
    std::int32_t position = 0;
    std::int32_t block = MoveBlockSize;
    while (position < length) {
        if (position + block > length)
            block = length - position;
        blocks.push_back({position + 1, block});
        position += block;
    }
    return blocks;
}

std::string TemporaryArchiveName(const std::string& finalName) {
    if (finalName.empty())
        return "$";
    std::string name = finalName;
    name.back() = '$';
    return name;
}

void MoveArchive(DosServices& dos, const std::string& destinationDirectory, const std::string& sourceName,
                 const std::string& destinationName) {
    // The first move of a run closes the ConsoleChannel that the status page was written on.
    dos.CloseFile(SourceChannel);
    dos.CloseFile(DestinationChannel);

    dos.OpenBinary(sourceName, SourceChannel);  // a missing source is created empty
    const std::int32_t length = dos.FileLength(SourceChannel);
    const std::string finalName = destinationDirectory + destinationName;

    if (length <= 0) {
        // The archiver left nothing: an earlier archive of this name stays as it is, and where
        // there was none an empty file stands for it, as before.
        dos.OpenBinary(finalName, DestinationChannel);
        dos.CloseAllFiles();
        dos.DeleteFile(sourceName);
        return;
    }

    const std::string temporaryName = TemporaryArchiveName(finalName);
    bool temporaryMade = false;
    try {
        // Emptied first: a temporary left behind by an interrupted run is simply overwritten.
        dos.OpenOutput(temporaryName, DestinationChannel);
        temporaryMade = true;
        dos.CloseFile(DestinationChannel);
        dos.OpenBinary(temporaryName, DestinationChannel);

        for (const MoveBlock& block : MoveBlocks(length)) {
            const std::string bytes = dos.ReadBytes(SourceChannel, block.length);
            dos.WriteAt(DestinationChannel, block.position, bytes);
        }
        dos.FlushFile(DestinationChannel);
        dos.CloseAllFiles();
        dos.RenameFile(temporaryName, finalName);
        temporaryMade = false;
    } catch (const DosFailure&) {
        // The previous archive of this name and the new one at its source both stay.
        CloseQuietly(dos);
        if (temporaryMade)
            DeleteQuietly(dos, temporaryName);
        throw;
    }
    // Only once the new archive stands under its final name does the source go.
    dos.DeleteFile(sourceName);
}

}  // namespace keepsafe
