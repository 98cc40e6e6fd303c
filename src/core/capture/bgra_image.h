// A grabbed frame as the screen gives it: 4 bytes a pixel (blue, green, red, fourth
// byte), rows top to bottom. A view: the grabber owns the pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro {

struct BgraImage
{
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes from one row to the next
    const std::uint8_t *pixels = nullptr;
};

} // namespace tavro
