#pragma once
// The blocks of a tape of our own making, for the tape's tests: a ustar header with its checksum
// right, data padded to whole blocks, the two zero blocks that end a tape.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tape/tar_reader.h"

namespace keepsafe::test {

// One 512-byte ustar header of our own making, its checksum right.
inline std::string Header(const std::string& name, char type, std::uint64_t size,
                          const std::string& link = "") {
    std::string h(TarBlockSize, '\0');
    const auto put = [&h](std::size_t at, const std::string& text) { h.replace(at, text.size(), text); };
    const auto octal = [](std::uint64_t value, int width) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", width, static_cast<unsigned long long>(value));
        return std::string(text);
    };
    put(0, name.substr(0, 100));
    put(100, octal(0644, 7));
    put(108, octal(1000, 7));
    put(116, octal(1000, 7));
    put(124, octal(size, 11));
    put(136, octal(1700000000, 11));
    put(148, "        ");
    h[156] = type;
    put(157, link.substr(0, 100));
    put(257, std::string("ustar", 6) + "00");
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    put(148, octal(sum, 6));
    h[154] = '\0';
    return h;
}

// The data, and zeros to the end of its last block.
inline std::string Padded(const std::string& data) {
    return data + std::string((TarBlockSize - data.size() % TarBlockSize) % TarBlockSize, '\0');
}

// The two zero blocks that end a tape.
inline const std::string TapeEnd(2 * TarBlockSize, '\0');

}  // namespace keepsafe::test
