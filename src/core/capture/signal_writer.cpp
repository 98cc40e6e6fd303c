#include "signal_writer.h"

#include "stale_temp_files.h"
#include "whole_file.h"

#include <mutex>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tavro {

namespace {

// Temporary names carry 64 random bits as 16 hexadecimal digits.
constexpr std::size_t TEMP_HEX_DIGITS = 16;

WriteOptions write_options()
{
    WriteOptions options;
    options.temp_hex_digits = TEMP_HEX_DIGITS;
    // Written every few seconds, and the signal file rewritten in place when need be: not
    // worth a flush.
    options.durable = false;
    options.create_folder = true;
    return options;
}

} // namespace

SignalWriter::SignalWriter(fs::path folder, ReplaceFunction replace)
    : folder_(std::move(folder))
    , replace_(std::move(replace))
{}

const fs::path *SignalWriter::_folder()
{
    if (!folder_) {
        folder_ = signal_folder();
        if (!folder_) {
            return nullptr;
        }
    }
    if (!cleared_) {
        // A process killed between creating and renaming its temporary file leaves it.
        cleared_ = true;
        remove_stale_temp_files(*folder_, SIGNAL_FILE_NAME, TEMP_HEX_DIGITS, TEMP_HEX_DIGITS);
        remove_stale_temp_files(*folder_, SIGNAL_INFO_FILE_NAME, TEMP_HEX_DIGITS, TEMP_HEX_DIGITS);
    }
    return &*folder_;
}

void SignalWriter::write_info(const SignalInfo &info)
{
    try {
        if (const fs::path *folder = _folder()) {
            // Where the rename is refused, the file keeps its older line, whose word then no
            // longer matches the signal file's: the advisor reads no instrument from it.
            write_file_replacing(*folder / SIGNAL_INFO_FILE_NAME, signal_info_content(info),
                                 write_options());
        }
    } catch (...) {
    }
}

void SignalWriter::write_signal(std::string_view signal)
{
    try {
        const auto content = signal_file_content(signal);
        const fs::path *folder = content ? _folder() : nullptr;
        if (!folder) {
            return;
        }
        const fs::path target = *folder / SIGNAL_FILE_NAME;
        WriteOptions options = write_options();
        options.rename = [this](const fs::path &from, const fs::path &to) {
            return replace_(from, to) ? std::error_code()
                                      : std::make_error_code(std::errc::permission_denied);
        };
        if (write_file_replacing(target, *content, options).error) {
            // The terminal may hold the file open, which refuses a replace on Windows.
            // Two capture threads overlap after a quick STOP and START; two rewrites in
            // place at once could leave one word cut to the other's length.
            static std::mutex in_place;
            const std::lock_guard lock(in_place);
            rewrite_in_place(target, *content);
        }
    } catch (...) {
    }
}

} // namespace tavro
