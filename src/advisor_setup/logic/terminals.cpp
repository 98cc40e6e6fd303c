#include "terminals.h"

#include "error_text.h"
#include "path_text.h"
#include "utf16_text.h"
#include "whole_file.h"

#include <algorithm>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// Far more terminals than anyone installs; bounds the walk through a damaged folder.
constexpr std::size_t MAX_FOLDERS = 1000;
constexpr std::size_t RECORD_LIMIT = 1024 * 1024;

} // namespace

TerminalSearch find_terminals(const fs::path &terminal_root)
{
    TerminalSearch search;
    std::error_code error;
    if (fs::status(terminal_root, error).type() == fs::file_type::not_found) {
        return search;
    }
    fs::directory_iterator folders(terminal_root, error);
    std::size_t seen = 0;
    for (; !error && folders != fs::directory_iterator(); folders.increment(error)) {
        if (++seen > MAX_FOLDERS) {
            search.problem = "only the first " + std::to_string(MAX_FOLDERS) + " folders of " +
                             path_utf8(terminal_root) + " were looked at";
            break;
        }
        const fs::path folder = folders->path();
        std::error_code ignored;
        if (!fs::is_directory(folder / "MQL5", ignored) ||
            !fs::is_regular_file(folder / ORIGIN_FILE_NAME, ignored)) {
            continue;
        }
        search.terminals.push_back({folder, read_origin_file(folder / ORIGIN_FILE_NAME), false});
    }
    if (error && search.problem.empty()) {
        search.problem = "cannot list " + path_utf8(terminal_root) + " (" + describe(error) + ")";
    }
    std::sort(search.terminals.begin(), search.terminals.end(),
              [](const Terminal &a, const Terminal &b) { return a.data_folder < b.data_folder; });
    return search;
}

Terminal portable_terminal(const fs::path &folder)
{
    Terminal terminal;
    std::error_code error;
    terminal.data_folder = fs::absolute(folder, error);
    if (error) {
        terminal.data_folder = folder;
    }
    terminal.origin.installation = terminal.data_folder;
    terminal.portable = true;
    return terminal;
}

std::vector<fs::path> read_portable_record(const fs::path &file, std::string &problem)
{
    std::vector<fs::path> folders;
    const WholeFile read = read_whole_file(file, RECORD_LIMIT);
    if (read.missing) {
        return folders;
    }
    std::optional<std::u16string> text;
    if (read.error || !(text = decode_utf16le(read.bytes))) {
        problem = "the list of portable terminals " + path_utf8(file) + " cannot be read (" +
                  (read.error ? describe(read.error) : "it is not UTF-16LE text") + ")";
        return folders;
    }
    std::size_t start = 0;
    while (start < text->size() && folders.size() < MAX_FOLDERS) {
        std::size_t end = text->find(u'\n', start);
        if (end == std::u16string::npos) {
            end = text->size();
        }
        std::u16string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            folders.emplace_back(std::u16string(line));
        }
        start = end + 1;
    }
    return folders;
}

std::string write_portable_record(const fs::path &file, const std::vector<fs::path> &folders)
{
    std::u16string text;
    for (const fs::path &folder : folders) {
#ifdef _WIN32
        const std::wstring &wide = folder.native();
        text += std::u16string(wide.begin(), wide.end());
#else
        text += folder.u16string();
#endif
        text += u"\r\n";
    }
    const WholeWrite write = write_file_replacing(file, encode_utf16le(text));
    return write.error ? describe(write.error) : std::string();
}

} // namespace tavro::advisor
