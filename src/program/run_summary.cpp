/*
 * Turns counts, times, sizes and the tape's place into the words of a summary line; TapeWords
 * builds on TapeOf and Megabytes.
 */
#include "program/run_summary.h"

#include <cstdio>

#include "host/host_files.h"

namespace keepsafe {

std::string GroupedCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so an insertion never shifts a place still to come: 1234567 becomes
    // 1234,567, then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string RunSeconds(DosServices& dos) {
    const double seconds = dos.SecondsSinceStart();
    // Rounds to the nearest second (13.5 gives 14, 13.4 gives 13); a negative time counts as 0.
    return std::to_string(static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5)) + " s";
}

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

HostPath TapeOf(DosServices& dos) {
    std::string tape = dos.EnvironmentValue("TAPE");
    if (tape.empty())
        tape = "/dev/st0";
    if (tape[0] != '/')
        return dos.Paths().CurrentHostDirectory().Child(tape);
    return HostPath(tape);
}

std::string TapeWords(DosServices& dos) {
    const HostPath tape = TapeOf(dos);
    std::string words = tape.Str();
    if (IsRegularFile(tape)) {
        // A size that cannot be read leaves the path alone.
        if (const Result<std::uint64_t> size = SizeOf(tape))
            words += ", " + Megabytes(size.Value());
    }
    return words;
}

}  // namespace keepsafe
