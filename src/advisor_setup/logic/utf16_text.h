// Text files that MT5 and MetaEditor write in UTF-16LE, read into UTF-16 code units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::advisor {

// The code units of `bytes` read as UTF-16LE after a byte-order mark FF FE; without the mark
// only when the text starts with an ASCII character (its second byte zero), as a path or a
// log line does. Nothing when the bytes are not such text (odd length, UTF-8, big-endian).
std::optional<std::u16string> decode_utf16le(std::string_view bytes);

// The code units as UTF-16LE bytes after a byte-order mark.
std::string encode_utf16le(std::u16string_view text);

} // namespace tavro::advisor
