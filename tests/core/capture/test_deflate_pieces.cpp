// Raw deflate streams joined into one: libdeflate's own decoder (not our walk through the
// codes) must give back exactly the pieces' bytes one after the other.
#include "deflate_pieces.h"

#include <libdeflate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes deflate(const Bytes &data, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The whole stream inflated, or nullopt-like empty with `ok` false.
bool inflate(const Bytes &stream, std::size_t size, Bytes &out)
{
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    out.assign(size, 0);
    std::size_t in_used = 0;
    std::size_t out_made = 0;
    const auto result = libdeflate_deflate_decompress_ex(
        d, stream.data(), stream.size(), out.data(), out.size(), &in_used, &out_made);
    libdeflate_free_decompressor(d);
    return result == LIBDEFLATE_SUCCESS && in_used == stream.size() && out_made == size;
}

// Kinds of data that make different block kinds: long runs (few, long codes), chart-like
// rows (dynamic codes, several blocks when large), noise (stored blocks), a single byte.
Bytes sample(const std::string &kind, std::size_t size, unsigned seed)
{
    Bytes data(size);
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        if (kind == "runs") {
            data[i] = static_cast<std::uint8_t>(i / 5000);
        } else if (kind == "chart") {
            data[i] = (i % 5761) % 97 < 3 ? static_cast<std::uint8_t>(state >> 24) : 0;
        } else {
            data[i] = static_cast<std::uint8_t>(state >> 16);
        }
    }
    return data;
}

struct Case
{
    std::string kind;
    std::size_t size;
};

TEST(DeflatePieces, JoinedPiecesInflateToTheirBytesInTurn)
{
    const std::vector<Case> cases = {
        {"runs", 300000}, {"chart", 600000}, {"chart", 5761}, {"noise", 200000}, {"noise", 1},
    };
    for (const int level : {0, 1, 5, 6, 12}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.kind + " " + std::to_string(c.size) + " at level " +
                         std::to_string(level));
            Bytes joined;
            Bytes expected;
            for (unsigned piece = 0; piece < 3; ++piece) {
                const Bytes data = sample(c.kind, c.size + piece, piece + 1);
                Bytes raw = deflate(data, level);
                ASSERT_TRUE(tavro::make_joinable(raw));
                joined.insert(joined.end(), raw.begin(), raw.end());
                expected.insert(expected.end(), data.begin(), data.end());
            }
            joined.insert(joined.end(), std::begin(tavro::DEFLATE_END),
                          std::end(tavro::DEFLATE_END));
            Bytes out;
            ASSERT_TRUE(inflate(joined, expected.size(), out));
            EXPECT_TRUE(out == expected);
        }
    }
}

TEST(DeflatePieces, RefusesWhatIsNotAWholeStreamAndLeavesItAsItWas)
{
    const Bytes whole = deflate(sample("chart", 400000, 9), 5);
    std::vector<Bytes> bad = {{}, {0x07}, {0xff, 0xff, 0xff, 0xff}};
    // Every cut of a real stream; each ends inside a block.
    for (std::size_t size = 0; size + 1 < whole.size(); size += 1 + size / 7) {
        bad.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // A stored block whose length and complement disagree.
    bad.push_back({0x01, 0x05, 0x00, 0xfa, 0xfe, 1, 2, 3, 4, 5});
    for (const Bytes &input : bad) {
        SCOPED_TRACE(std::to_string(input.size()) + " bytes");
        Bytes raw = input;
        EXPECT_FALSE(tavro::make_joinable(raw));
        EXPECT_TRUE(raw == input);
    }
}

TEST(DeflatePieces, SurvivesNoiseInsteadOfAStream)
{
    // Bounded whatever the bytes: each call ends, joinable or not.
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        Bytes raw = sample("noise", 1 + seed % 300, seed);
        tavro::make_joinable(raw);
    }
}

TEST(DeflatePieces, Adler32OfTwoBuffersFromEachOnesChecksum)
{
    for (const std::size_t first : {0u, 1u, 65521u, 100000u}) {
        for (const std::size_t second : {0u, 1u, 5552u, 65521u, 65522u, 1000003u}) {
            SCOPED_TRACE(std::to_string(first) + " + " + std::to_string(second));
            const Bytes a = sample("noise", first, 3);
            const Bytes b = sample("noise", second, 4);
            Bytes both = a;
            both.insert(both.end(), b.begin(), b.end());
            EXPECT_EQ(tavro::adler32_combine(libdeflate_adler32(1, a.data(), a.size()),
                                             libdeflate_adler32(1, b.data(), b.size()), second),
                      libdeflate_adler32(1, both.data(), both.size()));
        }
    }
}

} // namespace
