#include "setup_state.h"

#include "advisor_files.h"
#include "error_text.h"
#include "path_text.h"
#include "whole_file.h"

#include <string_view>

namespace tavro::advisor {

namespace {

constexpr std::string_view FIRST_LINE = "TAVRO advisor set-up 1";
constexpr std::string_view FOLDER_MADE = "folder-made";
constexpr std::size_t STATE_LIMIT = 64 * 1024;

bool is_digest(std::string_view text)
{
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A program file's plain name: nothing that reaches outside the folder.
bool is_recorded_name(std::string_view name)
{
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." &&
           name != ".." && is_program_file(path_from_utf8(name));
}

} // namespace

SetupState read_setup_state(const std::filesystem::path &folder)
{
    SetupState state;
    const WholeFile read = read_whole_file(folder / STATE_FILE_NAME, STATE_LIMIT);
    if (read.missing) {
        return state;
    }
    if (read.error) {
        state.problem = describe(read.error);
        return state;
    }
    std::string_view text = read.bytes;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (first) {
            if (line != FIRST_LINE) {
                return state;
            }
            state.exists = true;
            first = false;
        } else if (line == FOLDER_MADE) {
            state.folder_made = true;
        } else if (const std::size_t blank = line.rfind(' '); blank != std::string_view::npos) {
            const std::string_view name = line.substr(0, blank);
            const std::string_view digest = line.substr(blank + 1);
            if (is_recorded_name(name) && is_digest(digest)) {
                state.placed[std::string(name)] = std::string(digest);
            }
        }
    }
    return state;
}

std::string write_setup_state(const std::filesystem::path &folder, const SetupState &state)
{
    std::string text(FIRST_LINE);
    text += "\r\n";
    if (state.folder_made) {
        text += std::string(FOLDER_MADE) + "\r\n";
    }
    for (const auto &[name, digest] : state.placed) {
        text += name + " " + digest + "\r\n";
    }
    const WholeWrite write = write_file_replacing(folder / STATE_FILE_NAME, text);
    return write.error ? describe(write.error) : std::string();
}

} // namespace tavro::advisor
