// Raw deflate streams made into pieces of one larger stream. A compressor that takes a
// whole buffer (libdeflate) ends its stream with a final block at some bit; to join such
// streams the final mark is cleared and the piece is padded to a byte with an empty
// stored block, as zlib's full flush ends its output. Finding that block takes a walk
// through the stream's codes, without writing out what they stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro {

// Makes `raw`, one whole raw deflate stream, into a piece that decodes to the same bytes
// and ends on a byte boundary without ending the stream: the next piece (or a final
// block) may follow it. False, leaving `raw` as it was, when it is not a whole deflate
// stream.
bool make_joinable(std::vector<std::uint8_t> &raw);

// The final block that closes a stream made of joined pieces: an empty fixed block.
inline constexpr std::uint8_t DEFLATE_END[2] = {0x03, 0x00};

// The Adler-32 of two buffers one after the other, from the checksums of each and the
// second one's length.
std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::size_t second_length);

} // namespace tavro
