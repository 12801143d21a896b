#pragma once
// The entry rules of a DOS text file read field by field (KEEPSAFE.CFG, ELEVEL.DAT).
#include <optional>
#include <string>

namespace keepsafe {

// A byte stream that can look one byte ahead. -1 is the end of the file.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual int Peek() = 0;
    virtual int Get() = 0;
};

// Reads the next entry; nullopt when the file ends before an entry begins.
std::optional<std::string> ReadEntry(ByteSource& source);

// The same over a string, for the tests and the fuzzer: every entry until the end.
class StringSource : public ByteSource {
  public:
    explicit StringSource(std::string text) : text_(std::move(text)) {}
    int Peek() override { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    int Get() override { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1; }

  private:
    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace keepsafe
