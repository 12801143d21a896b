#include "dos/kernel/read_field.h"

namespace keepsafe {

namespace {

constexpr int EndOfFile = -1;
constexpr int Nul = 0;
constexpr int Tab = '\t';
constexpr int LineFeed = '\n';
constexpr int CarriageReturn = '\r';
constexpr int Quote = '"';

void SkipSpaces(ByteSource& source) {
    while (source.Peek() == ' ') source.Get();
}

// Everything up to the closing quote; after it the spaces and one comma or one CR (with the LF
// right behind it) belong to this entry.
std::string ReadQuoted(ByteSource& source) {
    std::string entry;
    for (;;) {
        int c = source.Get();
        if (c == EndOfFile || c == Quote)
            break;
        if (c != Nul)
            entry += static_cast<char>(c);
    }
    SkipSpaces(source);
    if (source.Peek() == ',') {
        source.Get();
    } else if (source.Peek() == CarriageReturn) {
        source.Get();
        if (source.Peek() == LineFeed)
            source.Get();
    }
    return entry;
}

// Up to a comma or a CR (with its LF); a line feed inside the entry, and a CR right after such a
// line feed, are dropped without ending it.
std::string ReadUnquoted(ByteSource& source) {
    std::string entry;
    for (;;) {
        int c = source.Get();
        if (c == EndOfFile || c == ',')
            break;
        if (c == CarriageReturn) {
            if (source.Peek() == LineFeed)
                source.Get();
            break;
        }
        if (c == LineFeed) {
            if (source.Peek() == CarriageReturn)
                source.Get();
            continue;
        }
        if (c != Nul)
            entry += static_cast<char>(c);
    }
    // Leading tabs and line feeds go (and blanks among them, which the skipped spaces before the
    // entry could not reach behind a tab); trailing spaces go; tabs at the end stay.
    std::size_t first = 0;
    while (first < entry.size() && (entry[first] == Tab || entry[first] == LineFeed || entry[first] == ' ')) {
        ++first;
    }
    std::size_t last = entry.size();
    while (last > first && entry[last - 1] == ' ') --last;
    return entry.substr(first, last - first);
}

}  // namespace

std::optional<std::string> ReadEntry(ByteSource& source) {
    SkipSpaces(source);
    if (source.Peek() == EndOfFile)
        return std::nullopt;
    if (source.Peek() == Quote) {
        source.Get();
        return ReadQuoted(source);
    }
    return ReadUnquoted(source);
}

}  // namespace keepsafe
