/*
 * Builds the paths of the advisor's folder and loads its two shipped sources into memory. Reading
 * stops at the first file that fails, so callers look at `problem` before they use the bytes.
 */
#include "advisor_files.h"

#include "file_io.h"

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// The advisor's sources are some ten KiB.
constexpr std::size_t SOURCE_LIMIT = 8 * 1024 * 1024;

} // namespace

fs::path experts_folder(const fs::path &data_folder)
{
    return data_folder / "MQL5" / "Experts";
}

fs::path advisor_folder(const fs::path &data_folder)
{
    return experts_folder(data_folder) / ADVISOR_FOLDER;
}

fs::path advisor_folder_in_data()
{
    return fs::path("MQL5") / "Experts" / ADVISOR_FOLDER;
}

Distribution read_distribution(const fs::path &mq5_folder)
{
    Distribution distribution;
    // Each name is paired with a pointer to the field it fills, so one loop body serves both
    // files.
    for (auto [name, bytes] : {std::pair{ADVISOR_SOURCE, &distribution.source},
                               std::pair{ADVISOR_HEADER, &distribution.header}}) {
        const fs::path file = mq5_folder / name;
        FileBytes read = read_file(file, SOURCE_LIMIT);
        if (!read.problem.empty()) {
            // A source read before a failing header stays in the result; only `problem` marks the
            // pair as incomplete.
            distribution.problem = utf8(file) + ": " + read.problem;
            return distribution;
        }
        *bytes = std::move(read.bytes);
    }
    return distribution;
}

} // namespace tavro::advisor
