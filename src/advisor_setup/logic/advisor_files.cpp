/*
 * Names the folders the advisor may use and loads the shipped sources, whatever their number. The
 * source names are collected and sorted first and the contents read afterwards, so the bound on
 * their number applies before any file is opened. A failure at any step is left in `problem`,
 * possibly beside files already read.
 */
#include "advisor_files.h"

#include "error_text.h"
#include "path_text.h"
#include "whole_file.h"

#include <algorithm>
#include <cctype>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// The advisor's sources are some ten KiB each.
constexpr std::size_t SOURCE_LIMIT = 8 * 1024 * 1024;
// Far more includes than the advisor will ever have; bounds a damaged installation.
constexpr std::size_t MAX_SOURCES = 64;

bool is_source(const fs::path &name)
{
    const std::string extension = lower_case(path_utf8(name.extension()));
    return extension == ".mq5" || extension == ".mqh";
}

} // namespace

std::string lower_case(std::string text)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // the bytes of UTF-8 text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

fs::path experts_folder(const fs::path &data_folder)
{
    return data_folder / "MQL5" / "Experts";
}

// Index 1 carries no number, so the numbers start at 2: n = 3 gives "TAVRO (new 3)".
fs::path advisor_folder_name(int n)
{
    const std::string base = ADVISOR_FOLDER;
    if (n == 0) {
        return path_from_utf8(base);
    }
    return path_from_utf8(base + (n == 1 ? " (new)" : " (new " + std::to_string(n) + ")"));
}

fs::path advisor_folder(const fs::path &data_folder)
{
    return experts_folder(data_folder) / advisor_folder_name(0);
}

fs::path in_data(const fs::path &folder_name)
{
    return fs::path("MQL5") / "Experts" / folder_name;
}

// Unlike is_source this also takes .ex5, the compiled form, which the distribution's listing
// leaves out.
bool is_program_file(const fs::path &name)
{
    const std::string extension = lower_case(path_utf8(name.extension()));
    return extension == ".mq5" || extension == ".mqh" || extension == ".ex5";
}

// The match is exact, case included. The pointer leads into `files` and is valid only while that
// vector is unchanged; null means no such name.
const AdvisorFile *Distribution::find(const std::string &name) const
{
    for (const AdvisorFile &file : files) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

std::string Distribution::names() const
{
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The first name is tested before the last, so a single file gets no separator; two give
        // "A and B", three "A, B and C".
        text += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i].name;
    }
    return text;
}

Distribution read_distribution(const fs::path &mq5_folder)
{
    Distribution distribution;
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code forms keep a folder that cannot be read from throwing. A failing increment
    // also ends the loop, hence the check of `error` after it.
    for (fs::directory_iterator it(mq5_folder, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path name = it->path().filename();
        std::error_code ignored;
        if (is_source(name) && has_text_name(name) && it->is_regular_file(ignored)) {
            found.push_back(name);
        }
    }
    if (error) {
        distribution.problem = path_utf8(mq5_folder) + ": " + describe(error);
        return distribution;
    }
    // A directory is listed in no promised order; sorting gives the same order of files and report
    // text on each run.
    std::sort(found.begin(), found.end());
    // Exactly 64 files still pass. Together with the limit on each file this caps what is read at
    // 512 MiB.
    if (found.size() > MAX_SOURCES) {
        distribution.problem =
            path_utf8(mq5_folder) + ": more than " + std::to_string(MAX_SOURCES) + " source files";
        return distribution;
    }
    for (const fs::path &name : found) {
        const fs::path file = mq5_folder / name;
        WholeFile read = read_whole_file(file, SOURCE_LIMIT);
        if (read.error) {
            distribution.problem = path_utf8(file) + ": " + describe(read.error);
            return distribution;
        }
        distribution.files.push_back({path_utf8(name), std::move(read.bytes)});
    }
    // Includes alone cannot be compiled, so a folder without the main source counts as a failure,
    // an empty folder too.
    if (!distribution.find(ADVISOR_SOURCE)) {
        distribution.problem = path_utf8(mq5_folder / ADVISOR_SOURCE) + ": there is no such file";
    }
    return distribution;
}

} // namespace tavro::advisor
