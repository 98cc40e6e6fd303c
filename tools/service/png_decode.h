// Decoding of uploaded PNG frames into 8-bit RGB, for the signal derivation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavro::service {

struct RgbImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // rows top to bottom, 3 bytes per pixel
};

// Larger frames are refused before anything is inflated, so one upload cannot take
// the service's memory; a whole 8K screen still fits.
inline constexpr std::uint64_t MAX_PIXELS = 40'000'000;
inline constexpr std::uint64_t MAX_INFLATED_BYTES = 4 * MAX_PIXELS + 65'536;
// Deflate never inflates more than this many bytes out of one byte (a 258-byte match in
// two bits), so image data too short for its header is refused before its memory is
// taken: a frame of a few bytes cannot make the service reserve the largest image.
inline constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// A decoded image, or the reason the bytes are not a usable PNG. Every colour type and
// bit depth of non-interlaced images is read; 16-bit samples keep their high byte,
// alpha and transparency are dropped.
std::variant<RgbImage, std::string> decode_png(std::string_view bytes);

} // namespace tavro::service
