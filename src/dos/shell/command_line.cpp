#include "dos/shell/command_line.h"

namespace keepsafe {

namespace {

bool IsRedirection(char c) {
    return c == '<' || c == '>';
}

bool StartsWithCaseFree(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && UpperCase(text.substr(0, prefix.size())) == prefix;
}

// COMMAND.COM ends a few built-in names at a delimiter that is part of the word: "ECHO." writes
// an empty line, "CD\" and "CD.." change directory. Returns how much of word is the name.
std::size_t BuiltinNameLength(const std::string& word) {
    auto endsAt = [&word](const std::string& name, const std::string& delimiters) {
        return word.size() > name.size() && StartsWithCaseFree(word, name) &&
               delimiters.find(word[name.size()]) != std::string::npos;
    };
    if (endsAt("ECHO", "./"))
        return 4;
    if (endsAt("CHDIR", "\\."))
        return 5;
    if (endsAt("CD", "\\."))
        return 2;
    return word.size();
}

// A file name after a redirection: up to a blank or the next redirection; quotes group.
std::string ReadFileName(const std::string& line, std::size_t& i) {
    std::string name;
    bool inQuotes = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && (IsBlank(c) || IsRedirection(c)))
            break;
        name += c;
    }
    return name;
}

}  // namespace

bool IsNulDevice(const std::string& name) {
    std::string upper = UpperCase(name);
    return upper == "NUL" || upper == "NUL:";
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inWord = true;  // "" is an empty word of its own
            continue;
        }
        if (!inQuotes && IsBlank(c)) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

CommandLine ParseCommandLine(const std::string& line) {
    CommandLine command;
    std::size_t i = SkipBlanks(line, 0);

    // The command word ends like a file name: at a blank or a redirection; quotes group and are
    // dropped.
    std::size_t wordStart = i;
    std::string word = ReadFileName(line, i);
    std::size_t nameLength = BuiltinNameLength(word);
    if (nameLength < word.size()) {
        command.name = word.substr(0, nameLength);
        i = wordStart + nameLength;  // the delimiter belongs to the tail ("ECHO." -> ".")
    } else {
        command.name = word;
    }
    command.rawTail = line.substr(i);

    // The tail: redirections are cut out with the blanks between the sign and the file name;
    // the blank before the sign stays in the text ("ECHO 9 > F" writes "9 ").
    bool inQuotes = false;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"')
            inQuotes = !inQuotes;
        if (inQuotes || !IsRedirection(c)) {
            command.text += c;
            ++i;
            continue;
        }
        bool output = c == '>';
        bool append = false;
        ++i;
        if (output && i < line.size() && line[i] == '>') {
            append = true;
            ++i;
        }
        i = SkipBlanks(line, i);
        std::string file = ReadFileName(line, i);
        if (file.empty()) {
            command.syntaxError = true;
            continue;
        }
        if (output) {
            command.redirections.output = file;
            command.redirections.append = append;
        } else {
            command.redirections.input = file;
        }
    }
    command.words = SplitWords(command.text);
    return command;
}

}  // namespace keepsafe
