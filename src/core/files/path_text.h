// Paths as UTF-8 text (reports, settings, logs) and back. Never throws: a Windows name may
// hold a lone surrogate, which NTFS allows and no UTF-8 text can; it shows as U+FFFD, and
// `has_text_name` says the name was not text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavro {

// The path as UTF-8; on Windows a lone surrogate becomes U+FFFD. On POSIX the bytes as
// they are.
std::string path_utf8(const std::filesystem::path &path);

// UTF-8 text as a path; on Windows bytes that are not UTF-8 become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);

// UTF-16 as UTF-8, a lone surrogate as U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// Whether the code units are well-formed UTF-16 (every surrogate in a pair).
bool is_well_formed(std::u16string_view text);

// False when the path's Windows name holds a lone surrogate (always true elsewhere).
bool has_text_name(const std::filesystem::path &path);

} // namespace tavro
