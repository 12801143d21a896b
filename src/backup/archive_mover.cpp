#include "backup/archive_mover.h"

#include "dos/kernel/host_files.h"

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

// The archive under name must be sound and hold what was handed to the archiver; the failure
// names the archive by its final name, the one the sysop gave.
void CheckArchive(DosServices& dos, const std::string& name, const std::string& finalName,
                  const ArchiveCheck& check) {
    const std::string problem = dos.ArchiveProblem(name, check.format, check.expected);
    if (!problem.empty())
        throw DosFailure(FailureText("Archive check failed", finalName, problem));
}

// The failure of an operation on the temporary, naming the archive's final name instead: the
// sysop never gave the temporary's name. The operation and the reason stay as they were.
DosFailure NamingFinal(const DosFailure& failure, const std::string& temporaryName,
                       const std::string& finalName) {
    std::string message = failure.what();
    for (std::size_t at = message.find(temporaryName); at != std::string::npos;
         at = message.find(temporaryName, at + finalName.size()))
        message.replace(at, temporaryName.size(), finalName);
    return DosFailure(message);
}

}  // namespace

std::vector<MoveBlock> MoveBlocks(std::int64_t length) {
    std::vector<MoveBlock> blocks;
    std::int64_t position = 0;
    std::int32_t block = MoveBlockSize;
    while (position < length) {
        if (position + block > length)
            block = static_cast<std::int32_t>(length - position);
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
                 const std::string& destinationName, const ArchiveCheck* check, MoveWay way) {
    // The first move of a run closes the ConsoleChannel that the status page was written on.
    dos.CloseFile(SourceChannel);
    dos.CloseFile(DestinationChannel);
    const std::string finalName = destinationDirectory + destinationName;

    if (check != nullptr && !dos.Exists(sourceName))
        throw DosFailure(FailureText("Archive not made", finalName, "the archiver left no archive"));
    if (dos.Exists(finalName) && SameFile(dos.Paths().Resolve(sourceName), dos.Paths().Resolve(finalName))) {
        // The archive was made where it is to stand: moving it onto itself would only lose it.
        if (check != nullptr)
            CheckArchive(dos, sourceName, finalName, *check);
        return;
    }

    if (way == MoveWay::RenameWhereItCan && dos.Exists(sourceName) &&
        dos.OnOneFileSystem(sourceName, finalName) && dos.FlushPrivately(sourceName) > 0) {
        // On one file system the archive itself goes into place: flushed where it was made,
        // tested there, then renamed over the earlier one in a single step.
        if (check != nullptr)
            CheckArchive(dos, sourceName, finalName, *check);
        dos.RenameFile(sourceName, finalName);
        dos.FlushDirectoryOf(finalName);
        return;
    }

    dos.OpenBinary(sourceName, SourceChannel);  // a missing source is created empty
    const std::int64_t length = dos.FileLength(SourceChannel);

    if (length <= 0) {
        if (check != nullptr) {
            CloseQuietly(dos);
            throw DosFailure(FailureText("Archive not made", finalName, "the archiver left an empty file"));
        }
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
        // A temporary left behind by an interrupted run goes first (the link itself, should it be
        // one); the new one is made afresh and cannot be anything but a new file.
        if (dos.Exists(temporaryName))
            dos.DeleteFile(temporaryName);
        dos.OpenNewBinary(temporaryName, DestinationChannel);
        temporaryMade = true;

        for (const MoveBlock& block : MoveBlocks(length)) {
            const std::string bytes = dos.ReadBytes(SourceChannel, block.length);
            dos.WriteAt(DestinationChannel, block.position, bytes);
        }
        dos.FlushFile(DestinationChannel);
        dos.CloseAllFiles();
        if (check != nullptr)
            CheckArchive(dos, temporaryName, finalName, *check);
        dos.RenameFile(temporaryName, finalName);
        temporaryMade = false;
        dos.FlushDirectoryOf(finalName);
    } catch (const DosFailure& failure) {
        // The previous archive of this name and the new one at its source both stay.
        CloseQuietly(dos);
        if (temporaryMade)
            DeleteQuietly(dos, temporaryName);
        throw NamingFinal(failure, temporaryName, finalName);
    }
    // Only once the new archive stands under its final name does the source go.
    dos.DeleteFile(sourceName);
}

}  // namespace keepsafe
