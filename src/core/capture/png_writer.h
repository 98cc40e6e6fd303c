// BGRA frames to 8-bit RGB PNG in memory, reusing its buffers from frame to frame, and
// in large frames the compressed rows that did not change since the last frame.
#pragma once

#include "bgra_image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavro {

class PngEncoder
{
public:
    PngEncoder();
    ~PngEncoder();
    PngEncoder(const PngEncoder &) = delete;
    PngEncoder &operator=(const PngEncoder &) = delete;

    // The PNG bytes stay valid until the next call. Throws std::runtime_error.
    const std::vector<std::uint8_t> &encode(const BgraImage &image);

    // The two stages of encode, apart for measuring them: the conversion to RGB rows
    // with their filter, then compression and the PNG chunks.
    void convert(const BgraImage &image);
    const std::vector<std::uint8_t> &compress();

    // The next frame is filtered and compressed whole, whatever it shares with the last
    // one, as when every row has changed (for measuring that cost).
    void start_over();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tavro
