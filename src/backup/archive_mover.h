#pragma once
#include <string>

#include "dos/dos_services.h"

namespace keepsafe {

constexpr int MoveBlockSize = 16000;

// Copies sourceName (current directory) to destinationDirectory + destinationName in
// 16000-byte blocks through a temporary file in the destination directory, flushes it, renames
// it over the final name, then deletes the source. Failures are DosFailures.
void MoveArchive(DosServices& dos, const std::string& destinationDirectory, const std::string& sourceName,
                 const std::string& destinationName);

}  // namespace keepsafe
