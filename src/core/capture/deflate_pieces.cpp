#include "deflate_pieces.h"

#include <array>

namespace tavro {

namespace {

constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned LITERAL_SYMBOLS = 288;
constexpr unsigned DISTANCE_SYMBOLS = 32;
constexpr unsigned END_OF_BLOCK = 256;
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits in the order deflate packs them: from the lowest bit of each byte up. Past the end
// it reads zeros and remembers that it did, so a cut stream ends every loop.
class BitReader
{
public:
    BitReader(const std::uint8_t *data, std::size_t size)
        : data_(data)
        , size_(size)
    {}

    // At least 57 bits ready to look at.
    void refill()
    {
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            ++next_;
            bits_ |= byte << count_;
            count_ += 8;
        }
    }
    std::uint32_t peek(unsigned n) const
    {
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    }
    void drop(unsigned n)
    {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n)
    {
        refill();
        const std::uint32_t value = peek(n);
        drop(n);
        return value;
    }
    void to_byte_boundary() { drop(count_ % 8); }
    void seek_byte(std::size_t byte)
    {
        next_ = byte;
        bits_ = 0;
        count_ = 0;
    }
    std::size_t bit_position() const { return next_ * 8 - count_; }
    bool past_end() const { return bit_position() > size_ * 8; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// A canonical Huffman code: codes of up to FAST_BITS bits found by one look-up, longer
// ones (rare symbols) bit by bit.
class HuffmanCode
{
public:
    static constexpr unsigned FAST_BITS = 10;

    // False for lengths that give no code (more codes than the bits allow).
    bool build(const std::uint8_t *lengths, unsigned symbols)
    {
        count_.fill(0);
        for (unsigned s = 0; s < symbols; ++s) {
            ++count_[lengths[s]];
        }
        count_[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
            left = 2 * left - count_[len];
            if (left < 0) {
                return false;
            }
        }
        std::array<std::uint16_t, MAX_CODE_BITS + 2> offset{};
        for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
            offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count_[len]);
        }
        std::array<std::uint32_t, MAX_CODE_BITS + 1> next_code{};
        std::uint32_t code = 0;
        for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
            code = (code + count_[len - 1]) << 1;
            next_code[len] = code;
        }
        fast_.fill(0);
        for (unsigned s = 0; s < symbols; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) {
                continue;
            }
            sorted_[offset[len]++] = static_cast<std::uint16_t>(s);
            const std::uint32_t c = next_code[len]++;
            if (len > FAST_BITS) {
                continue;
            }
            std::uint32_t reversed = 0;
            for (unsigned i = 0; i < len; ++i) {
                reversed |= ((c >> i) & 1u) << (len - 1 - i);
            }
            for (std::uint32_t at = reversed; at < fast_.size(); at += 1u << len) {
                fast_[at] = static_cast<std::uint16_t>(s << 4 | len);
            }
        }
        return true;
    }

    // The next symbol, or -1 for bits that are no code; the reader has been refilled.
    int decode(BitReader &bits) const
    {
        if (const std::uint16_t entry = fast_[bits.peek(FAST_BITS)]) {
            bits.drop(entry & 15u);
            return entry >> 4;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        const std::uint32_t ahead = bits.peek(MAX_CODE_BITS);
        for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
            code |= static_cast<int>((ahead >> (len - 1)) & 1u);
            const int count = count_[len];
            if (code - count < first) {
                bits.drop(len);
                return sorted_[static_cast<std::size_t>(index + code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    std::array<std::uint16_t, 1u << FAST_BITS> fast_{}; // symbol << 4 | length; 0: longer
    std::array<std::uint16_t, MAX_CODE_BITS + 1> count_{};
    std::array<std::uint16_t, LITERAL_SYMBOLS> sorted_{};
};

// Through the codes of one block to its end-of-block code.
bool skip_codes(BitReader &bits, const HuffmanCode &literals, const HuffmanCode &distances)
{
    for (;;) {
        bits.refill();
        const int symbol = literals.decode(bits);
        if (symbol < 0 || bits.past_end()) {
            return false;
        }
        if (symbol < static_cast<int>(END_OF_BLOCK)) {
            continue;
        }
        if (symbol == static_cast<int>(END_OF_BLOCK)) {
            return true;
        }
        const auto length = static_cast<std::size_t>(symbol) - END_OF_BLOCK - 1;
        if (length >= LENGTH_EXTRA.size()) {
            return false;
        }
        bits.drop(LENGTH_EXTRA[length]);
        const int distance = distances.decode(bits);
        if (distance < 0 || distance >= static_cast<int>(DISTANCE_EXTRA.size())) {
            return false;
        }
        bits.drop(DISTANCE_EXTRA[static_cast<std::size_t>(distance)]);
    }
}

bool read_dynamic_codes(BitReader &bits, HuffmanCode &literals, HuffmanCode &distances)
{
    const unsigned literal_count = bits.take(5) + 257;
    const unsigned distance_count = bits.take(5) + 1;
    const unsigned length_codes = bits.take(4) + 4;
    std::array<std::uint8_t, LITERAL_SYMBOLS + DISTANCE_SYMBOLS> lengths{};
    for (unsigned i = 0; i < length_codes; ++i) {
        lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(bits.take(3));
    }
    HuffmanCode length_code;
    if (!length_code.build(lengths.data(), CODE_LENGTH_ORDER.size())) {
        return false;
    }
    const unsigned total = literal_count + distance_count;
    lengths.fill(0);
    for (unsigned i = 0; i < total;) {
        bits.refill();
        const int symbol = length_code.decode(bits);
        if (symbol < 0 || bits.past_end()) {
            return false;
        }
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        unsigned times = 0;
        if (symbol == 16) {
            if (i == 0) {
                return false;
            }
            repeated = lengths[i - 1];
            times = 3 + bits.take(2);
        } else if (symbol == 17) {
            times = 3 + bits.take(3);
        } else {
            times = 11 + bits.take(7);
        }
        if (i + times > total) {
            return false;
        }
        while (times-- > 0) {
            lengths[i++] = repeated;
        }
    }
    return literals.build(lengths.data(), literal_count) &&
           distances.build(lengths.data() + literal_count, distance_count);
}

const HuffmanCode &fixed_literals()
{
    static const HuffmanCode code = [] {
        std::array<std::uint8_t, LITERAL_SYMBOLS> lengths{};
        for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s) {
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        }
        HuffmanCode c;
        c.build(lengths.data(), LITERAL_SYMBOLS);
        return c;
    }();
    return code;
}

const HuffmanCode &fixed_distances()
{
    static const HuffmanCode code = [] {
        std::array<std::uint8_t, DISTANCE_SYMBOLS> lengths{};
        lengths.fill(5);
        HuffmanCode c;
        c.build(lengths.data(), DISTANCE_SYMBOLS);
        return c;
    }();
    return code;
}

struct FinalBlock
{
    std::size_t header_bit = 0; // where its header (the final mark first) starts
    std::size_t end_bit = 0;    // just past its end-of-block code or stored bytes
};

bool find_final_block(const std::vector<std::uint8_t> &raw, FinalBlock &found)
{
    BitReader bits(raw.data(), raw.size());
    HuffmanCode literals;
    HuffmanCode distances;
    for (;;) {
        const std::size_t header = bits.bit_position();
        const bool final = bits.take(1) != 0;
        const unsigned type = bits.take(2);
        if (type == 0) {
            bits.to_byte_boundary();
            const std::uint32_t length = bits.take(16);
            if ((bits.take(16) ^ 0xffffu) != length) {
                return false;
            }
            const std::size_t end = bits.bit_position() + std::size_t{length} * 8;
            if (end > raw.size() * 8) {
                return false;
            }
            // Past the stored bytes without reading them.
            bits.seek_byte(end / 8);
            if (final) {
                found = {header, end};
                return true;
            }
            continue;
        }
        if (type == 1) {
            if (!skip_codes(bits, fixed_literals(), fixed_distances())) {
                return false;
            }
        } else if (type == 2) {
            if (!read_dynamic_codes(bits, literals, distances) ||
                !skip_codes(bits, literals, distances)) {
                return false;
            }
        } else {
            return false;
        }
        if (bits.past_end()) {
            return false;
        }
        if (final) {
            found = {header, bits.bit_position()};
            return true;
        }
    }
}

} // namespace

bool make_joinable(std::vector<std::uint8_t> &raw)
{
    FinalBlock block;
    if (raw.empty() || !find_final_block(raw, block)) {
        return false;
    }
    raw[block.header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (block.header_bit % 8)));
    raw.resize((block.end_bit + 7) / 8);
    const unsigned used = block.end_bit % 8;
    if (used != 0) {
        raw.back() &= static_cast<std::uint8_t>((1u << used) - 1);
    }
    // An empty stored block: three header bits of zeros, zeros to the byte, then its
    // length 0 and that length's complement.
    if (used == 0 || 8 - used < 3) {
        raw.push_back(0);
    }
    raw.insert(raw.end(), {0x00, 0x00, 0xff, 0xff});
    return true;
}

std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::size_t second_length)
{
    constexpr std::uint32_t BASE = 65521;
    const auto rem = static_cast<std::uint32_t>(second_length % BASE);
    std::uint32_t sum1 = first & 0xffff;
    std::uint32_t sum2 = (rem * sum1) % BASE;
    sum1 += (second & 0xffff) + BASE - 1;
    sum2 += (first >> 16) + (second >> 16) + BASE - rem;
    if (sum1 >= BASE) {
        sum1 -= BASE;
    }
    if (sum1 >= BASE) {
        sum1 -= BASE;
    }
    if (sum2 >= 2 * BASE) {
        sum2 -= 2 * BASE;
    }
    if (sum2 >= BASE) {
        sum2 -= BASE;
    }
    return sum1 | (sum2 << 16);
}

} // namespace tavro
