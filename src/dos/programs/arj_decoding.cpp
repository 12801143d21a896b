#include "dos/programs/arj_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace keepsafe {
namespace {

// Methods 1 to 3: LZ77 over a 26624-byte dictionary, coded in blocks, each with its own static
// Huffman codes: one for literals and match lengths together (NC symbols), one for the position
// classes (NP), and one (NT) that codes the literal-and-length code's code lengths.
constexpr int kThreshold = 3;  // the shortest match
constexpr int kMaxMatch = 256;
constexpr int kNc = 255 + kMaxMatch + 2 - kThreshold;  // 510
constexpr int kNp = 17;
constexpr int kNt = 19;
constexpr int kCbit = 9;
constexpr int kPbit = 5;
constexpr int kTbit = 5;
constexpr int kMaxCodeLength = 16;

// The window the decoded bytes go through. Larger than any distance a position code can give
// (65536 at most), so a match never reaches into bytes that are gone, and a power of two, so a
// position wraps with a mask.
constexpr std::uint32_t kWindowSize = 1u << 16;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;
constexpr std::size_t kInputSize = 8192;

const char* const kDamaged = "its compressed data is damaged";
const char* const kEndsEarly = "its data ends too early";

// Why the decoding stopped before the end; caught in DecodeArjMember.
struct Fault {
    const char* reason;
};

// The compressed bytes as a stream of bits, most significant bit first. Past the member's data it
// gives zero bits, counted, so that a stream which needs more bits than it has is found out
// within a few bytes of its end.
class BitReader {
  public:
    BitReader(const CompressedBytes& read, std::uint64_t size) : read_(read), remaining_(size) {}

    // At least 57 bits ready after it: enough for one literal or one whole match.
    void Refill() {
        if (count_ > 56)
            return;
        if (end_ - next_ >= 8) {
            // Eight bytes at once, most significant first; the whole bytes that fit are taken,
            // and the bits past them are the next bytes' own, which the next load puts there again.
            std::uint64_t word;
            std::memcpy(&word, next_, sizeof word);
            bits_ |= __builtin_bswap64(word) >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (next_ == end_ && !Load()) {
                padBits_ += 8;  // zero bits
                count_ += 8;
                continue;
            }
            bits_ |= static_cast<std::uint64_t>(*next_++) << (56 - count_);
            count_ += 8;
        }
        CheckNotPastEnd();
    }
    // The next n bits (1 to 32) without taking them.
    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }
    void Skip(int n) {
        bits_ <<= n;
        count_ -= n;
    }
    std::uint32_t Bits(int n) {
        if (n == 0)
            return 0;
        const std::uint32_t value = Peek(n);
        Skip(n);
        return value;
    }
    // Whether the bits taken so far all came from the member's data.
    void CheckNotPastEnd() const {
        if (padBits_ > static_cast<std::uint64_t>(count_))
            throw Fault{short_ ? kEndsEarly : kDamaged};
    }
    // Whether the source ended before the member's data did.
    bool CameShort() const { return short_; }
    // Reads what is left of the member's data, so that all of it has been read.
    void Drain() {
        while (remaining_ > 0 && Load()) next_ = end_;
        if (short_)
            throw Fault{kEndsEarly};
    }

  private:
    bool Load() {
        if (remaining_ == 0)
            return false;
        const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kInputSize));
        const std::size_t got = std::min(read_(input_.data(), most), most);
        if (got == 0) {
            short_ = true;
            remaining_ = 0;
            return false;
        }
        remaining_ -= got;
        next_ = input_.data();
        end_ = next_ + got;
        return true;
    }

    const CompressedBytes& read_;
    std::uint64_t remaining_;
    std::array<unsigned char, kInputSize> input_;  // only bytes loaded are read
    const unsigned char* next_ = input_.data();
    const unsigned char* end_ = input_.data();
    std::uint64_t bits_ = 0;  // left-aligned
    int count_ = 0;           // bits ready in bits_
    std::uint64_t padBits_ = 0;
    bool short_ = false;  // the source ended before the member's data did
};

// A canonical Huffman code as ARJ builds it from code lengths: shorter codes first, codes of one
// length in the order of their symbols. Codes of up to kTableBits bits are looked up at once, longer
// ones found by length.
template <int kSymbols, int kTableBits>
class HuffmanCode {
  public:
    // A code from the lengths of kSymbols symbols (0 for an unused one); the lengths must make a
    // complete code, as ARJ's always do.
    void Build(const std::uint8_t* lengths) {
        std::array<std::uint32_t, kMaxCodeLength + 1> count{};
        for (int s = 0; s < kSymbols; ++s) {
            if (lengths[s] > kMaxCodeLength)
                throw Fault{kDamaged};
            ++count[lengths[s]];
        }
        start_[1] = 0;
        offset_[1] = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            count_[length] = count[length];
            start_[length + 1] = start_[length] + (count[length] << (kMaxCodeLength - length));
            offset_[length + 1] = offset_[length] + count[length];
        }
        if (start_[kMaxCodeLength + 1] != (1u << kMaxCodeLength))
            throw Fault{kDamaged};
        // A complete code whose codes all fit the table covers every entry of it.
        bool longCodes = false;
        for (int length = kTableBits + 1; length <= kMaxCodeLength; ++length) longCodes |= count[length] != 0;
        if (longCodes)
            table_.fill(kLong);
        std::array<std::uint32_t, kMaxCodeLength + 2> nextCode = start_;
        std::array<std::uint32_t, kMaxCodeLength + 2> nextSorted = offset_;
        for (int s = 0; s < kSymbols; ++s) {
            const int length = lengths[s];
            if (length == 0)
                continue;
            sorted_[nextSorted[length]++] = static_cast<std::uint16_t>(s);
            const std::uint32_t code = nextCode[length];
            nextCode[length] += 1u << (kMaxCodeLength - length);
            if (length <= kTableBits) {
                const std::uint32_t first = code >> (kMaxCodeLength - kTableBits);
                const std::uint32_t entries = 1u << (kTableBits - length);
                const auto entry = static_cast<std::uint16_t>(s << 5 | length);
                std::fill_n(table_.begin() + first, entries, entry);
            }
        }
    }
    // The code of one symbol only, which takes no bits.
    void Single(int symbol) {
        if (symbol < 0 || symbol >= kSymbols)
            throw Fault{kDamaged};
        table_.fill(static_cast<std::uint16_t>(symbol << 5));
    }
    int Decode(BitReader& in) const {
        const std::uint16_t entry = table_[in.Peek(kTableBits)];
        if (entry == kLong)
            return DecodeLong(in);
        in.Skip(entry & 0x1F);
        return entry >> 5;
    }

  private:
    int DecodeLong(BitReader& in) const {
        const std::uint32_t bits = in.Peek(kMaxCodeLength);
        for (int length = kTableBits + 1; length <= kMaxCodeLength; ++length) {
            if (bits < start_[length + 1]) {
                in.Skip(length);
                return sorted_[offset_[length] + ((bits - start_[length]) >> (kMaxCodeLength - length))];
            }
        }
        throw Fault{kDamaged};  // not reached with a complete code
    }

    static constexpr std::uint16_t kLong = 0xFFFF;
    // Each member's codes are built before they are used; nothing here is read unwritten.
    std::array<std::uint16_t, 1u << kTableBits> table_;
    // For each length: the first code (left-aligned to 16 bits), how many codes, and where the
    // symbols of that length start in sorted_.
    std::array<std::uint32_t, kMaxCodeLength + 2> start_;
    std::array<std::uint32_t, kMaxCodeLength + 1> count_;
    std::array<std::uint32_t, kMaxCodeLength + 2> offset_;
    std::array<std::uint16_t, kSymbols> sorted_;
};

// The decoded bytes: through the window, counted, and into the CRC.
class Output {
  public:
    explicit Output(std::uint64_t size) : size_(size) {}
    bool Done() const { return produced_ >= size_; }
    void Literal(std::uint32_t byte) {
        window_[position_] = static_cast<unsigned char>(byte);
        ++produced_;
        if (++position_ == kWindowSize)
            Flush();
    }
    // length bytes from distance bytes back (1 = the last byte).
    void Match(std::uint32_t length, std::uint32_t distance) {
        if (distance > produced_ || length > size_ - produced_)
            throw Fault{kDamaged};
        produced_ += length;
        std::uint32_t from = (position_ - distance) & kWindowMask;
        if (position_ + length < kWindowSize && from + length < kWindowSize) {
            unsigned char* to = window_.data() + position_;
            const unsigned char* source = window_.data() + from;
            if (distance >= length)
                std::memmove(to, source, length);
            else if (distance == 1)
                std::memset(to, *source, length);
            else
                for (std::uint32_t i = 0; i < length; ++i) to[i] = source[i];
            position_ += length;
            return;
        }
        for (std::uint32_t i = 0; i < length; ++i) {
            window_[position_] = window_[from];
            from = (from + 1) & kWindowMask;
            if (++position_ == kWindowSize)
                Flush();
        }
    }
    std::uint32_t Crc() {
        Flush();
        return static_cast<std::uint32_t>(crc_);
    }

  private:
    void Flush() {
        crc_ = crc32(crc_, window_.data(), position_);
        position_ = 0;
    }

    std::uint64_t size_;
    std::uint64_t produced_ = 0;
    // Left as it comes: only bytes written are read, since a match may reach back no further.
    std::array<unsigned char, kWindowSize> window_;
    std::uint32_t position_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
};

class HuffmanDecoder {
  public:
    HuffmanDecoder(BitReader& in, Output& out) : in_(in), out_(out) {}
    void Run() {
        std::uint32_t blockLeft = 0;
        while (!out_.Done()) {
            in_.Refill();
            if (blockLeft == 0) {
                blockLeft = in_.Bits(16);
                if (blockLeft == 0)
                    blockLeft = 1u << 16;  // the count is kept in 16 bits: 0 stands for 65536
                ReadCodes();
                in_.Refill();
            }
            --blockLeft;
            const int c = literalsAndLengths_.Decode(in_);
            if (c <= 255) {
                out_.Literal(static_cast<std::uint32_t>(c));
                continue;
            }
            const auto length = static_cast<std::uint32_t>(c - (256 - kThreshold));
            const int positionClass = positions_.Decode(in_);
            std::uint32_t distance = 0;
            if (positionClass != 0)
                distance = (1u << (positionClass - 1)) + in_.Bits(positionClass - 1);
            out_.Match(length, distance + 1);
        }
        in_.CheckNotPastEnd();
    }

  private:
    void ReadCodes() {
        ReadSmallCode(lengthCodes_, kTbit, 3);
        ReadLiteralAndLengthCode();
        ReadSmallCode(positions_, kPbit, -1);
    }
    // The code-length code or the position code: its lengths as 3-bit numbers, 7 followed by a
    // run of 1 bits for longer ones; after the `zeroRunAfter`th length, 2 bits give a run of unused
    // symbols.
    template <int kSymbols>
    void ReadSmallCode(HuffmanCode<kSymbols, 8>& code, int countBits, int zeroRunAfter) {
        in_.Refill();
        const auto n = static_cast<int>(in_.Bits(countBits));
        if (n == 0) {
            code.Single(static_cast<int>(in_.Bits(countBits)));
            return;
        }
        if (n > kSymbols)
            throw Fault{kDamaged};
        std::array<std::uint8_t, kSymbols> lengths{};
        int i = 0;
        while (i < n) {
            in_.Refill();
            const std::uint32_t bits = in_.Peek(16);
            int length = static_cast<int>(bits >> 13);
            if (length == 7) {
                for (std::uint32_t mask = 1u << 12; (bits & mask) != 0; mask >>= 1) ++length;
            }
            in_.Skip(length < 7 ? 3 : length - 3);
            if (length > kMaxCodeLength)
                throw Fault{kDamaged};
            lengths[i++] = static_cast<std::uint8_t>(length);
            if (i == zeroRunAfter) {
                const auto zeros = static_cast<int>(in_.Bits(2));
                if (zeros > kSymbols - i)
                    throw Fault{kDamaged};
                i += zeros;  // lengths are zero already
            }
        }
        code.Build(lengths.data());
    }
    // The literal-and-length code: its lengths coded with the code-length code, where symbols 0 to
    // 2 are runs of unused symbols (1; 3 to 18; 20 to 531) and symbol k > 2 a length of k - 2.
    void ReadLiteralAndLengthCode() {
        in_.Refill();
        const auto n = static_cast<int>(in_.Bits(kCbit));
        if (n == 0) {
            literalsAndLengths_.Single(static_cast<int>(in_.Bits(kCbit)));
            return;
        }
        if (n > kNc)
            throw Fault{kDamaged};
        std::array<std::uint8_t, kNc> lengths{};
        int i = 0;
        while (i < n) {
            in_.Refill();
            const int c = lengthCodes_.Decode(in_);
            if (c > 2) {
                lengths[i++] = static_cast<std::uint8_t>(c - 2);
                continue;
            }
            const int zeros = c == 0   ? 1
                              : c == 1 ? static_cast<int>(in_.Bits(4)) + 3
                                       : static_cast<int>(in_.Bits(kCbit)) + 20;
            if (zeros > kNc - i)
                throw Fault{kDamaged};
            i += zeros;
        }
        literalsAndLengths_.Build(lengths.data());
    }

    BitReader& in_;
    Output& out_;
    HuffmanCode<kNt, 8> lengthCodes_;
    HuffmanCode<kNc, 10> literalsAndLengths_;  // ten bits: a small table to build for each block
    HuffmanCode<kNp, 8> positions_;
};

// Method 4: each item starts with a length class in unary (up to 7 one bits, a zero bit ending a
// shorter run) and that many bits more; 0 is a literal of 8 bits, k > 0 a match of k + 2 bytes,
// whose distance follows the same way with classes of 9 to 13 bits (up to 4 one bits).
void DecodeFastest(BitReader& in, Output& out) {
    while (!out.Done()) {
        in.Refill();
        std::uint32_t base = 0;
        int width = 0;
        for (; width < 7 && in.Bits(1) != 0; ++width) base += 1u << width;
        const std::uint32_t lengthClass = base + in.Bits(width);
        if (lengthClass == 0) {
            out.Literal(in.Bits(8));
            continue;
        }
        base = 0;
        width = 9;
        for (; width < 13 && in.Bits(1) != 0; ++width) base += 1u << width;
        const std::uint32_t distance = base + in.Bits(width);
        out.Match(lengthClass + kThreshold - 1, distance + 1);
    }
    in.CheckNotPastEnd();
}

bool CopyStored(std::uint64_t size, const CompressedBytes& read, std::uint32_t& crc, std::string& reason) {
    std::array<unsigned char, kInputSize> buffer;
    uLong sum = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        const std::size_t got = std::min(read(buffer.data(), most), most);
        if (got == 0) {
            reason = kEndsEarly;
            return false;
        }
        sum = crc32(sum, buffer.data(), static_cast<uInt>(got));
        size -= got;
    }
    crc = static_cast<std::uint32_t>(sum);
    return true;
}

}  // namespace

bool ArjMethodDecodable(int method) {
    return method >= 0 && method <= 4;
}

bool DecodeArjMember(int method, std::uint64_t compressedSize, std::uint64_t originalSize,
                     const CompressedBytes& read, std::uint32_t& crc, std::string& reason) {
    crc = 0;
    if (!ArjMethodDecodable(method)) {
        reason = "method " + std::to_string(method) + " is not one this test knows";
        return false;
    }
    if (method == 0) {
        if (compressedSize != originalSize) {
            reason = "its stored size differs from its original size";
            return false;
        }
        return CopyStored(originalSize, read, crc, reason);
    }
    // About 100 KB: on the heap, not the stack.
    auto in = std::make_unique<BitReader>(read, compressedSize);
    try {
        auto out = std::make_unique<Output>(originalSize);
        if (method == 4) {
            DecodeFastest(*in, *out);
        } else {
            auto decoder = std::make_unique<HuffmanDecoder>(*in, *out);
            decoder->Run();
        }
        in->Drain();
        crc = out->Crc();
        return true;
    } catch (const Fault& fault) {
        // Whatever the zero bits past a cut made of the stream, the cut is what went wrong.
        reason = in->CameShort() ? kEndsEarly : fault.reason;
        return false;
    }
}

}  // namespace keepsafe
