// The analysis service's PNG reader and the signal read from what it decodes.
//
// Input: one byte, then the PNG bytes. When the first byte is even the chunk checksums are
// put right before decoding, so that mutations reach past the checksum test into the
// header, the palette, the inflater and the row filters; when odd the bytes go as they are.
#include "chart_signal.h"
#include "fuzz_support.h"
#include "png_decode.h"

#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <variant>

using fuzz_support::expect;
namespace service = tavro::service;

namespace {

std::uint32_t read_u32(const std::string &s, std::size_t at)
{
    return (std::uint32_t{static_cast<unsigned char>(s[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(s[at + 3])};
}

void fix_checksums(std::string &png)
{
    std::size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const std::uint64_t length = read_u32(png, pos);
        if (length > png.size() - pos - 12)
            return;
        const std::uint32_t crc = libdeflate_crc32(0, png.data() + pos + 4, length + 4);
        const std::size_t at = pos + 8 + length;
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>(crc >> (24 - 8 * i));
        pos = at + 4;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string png(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0)
        fix_checksums(png);

    const auto decoded = service::decode_png(png);
    if (const auto *reason = std::get_if<std::string>(&decoded)) {
        expect(!reason->empty(), "a refusal says why");
        return 0;
    }
    const service::RgbImage &image = std::get<service::RgbImage>(decoded);
    expect(image.width > 0 && image.height > 0, "a decoded image has a size");
    expect(std::uint64_t{image.width} * image.height <= service::MAX_PIXELS,
           "a decoded image stays within the pixel bound");
    expect(image.pixels.size() == std::size_t{image.width} * image.height * 3,
           "three bytes per pixel");

    const service::ChartSignal signal = service::derive_signal(image);
    expect(signal.signal == "BUY" || signal.signal == "SELL" || signal.signal == "HOLD",
           "the signal is a word of the three");
    expect(signal.confidence >= 0.0 && signal.confidence <= 1.0, "the confidence is a share");
    expect(signal.first_column < image.width, "the part read starts inside the image");
    return 0;
}
