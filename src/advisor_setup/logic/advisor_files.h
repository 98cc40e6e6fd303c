// Where the advisor goes in a terminal's data folder and what the distribution holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::advisor {

inline constexpr const char *ADVISOR_SOURCE = "TAVRO_Executor.mq5";
inline constexpr const char *ADVISOR_PROGRAM = "TAVRO_Executor.ex5";
inline constexpr const char *COMPILE_LOG_NAME = "TAVRO_Executor.compile.log";
// A folder of its own under MQL5\Experts: the Navigator shows it as a group. Where the
// trader has a copy of their own there, the set-up's goes to "TAVRO (new)" beside it.
inline constexpr const char *ADVISOR_FOLDER = "TAVRO";
inline constexpr int MAX_ADVISOR_FOLDERS = 20;

std::filesystem::path experts_folder(const std::filesystem::path &data_folder);
// The n-th folder the set-up may use: TAVRO, TAVRO (new), TAVRO (new 2), ...
std::filesystem::path advisor_folder_name(int n);
// The first of them, where a trader finds the advisor.
std::filesystem::path advisor_folder(const std::filesystem::path &data_folder);
// A folder as the report names it: MQL5\Experts\NAME.
std::filesystem::path in_data(const std::filesystem::path &folder_name);

// ASCII letters in lower case: names compared as Windows compares them, near enough.
std::string lower_case(std::string text);

// Whether the file is one of MQL5's program files (.mq5, .mqh, .ex5), whoever wrote it.
bool is_program_file(const std::filesystem::path &name);

struct AdvisorFile
{
    std::string name; // plain ASCII or UTF-8, no folder
    std::string bytes;
};

// Every source file of the advisor the distribution ships (mq5\ beside bin\): the advisor
// and its includes, by name.
struct Distribution
{
    std::vector<AdvisorFile> files;
    std::string problem; // why they could not be read; empty when they were
    const AdvisorFile *find(const std::string &name) const;
    // "A.mq5, B.mqh and C.mqh"
    std::string names() const;
};

Distribution read_distribution(const std::filesystem::path &mq5_folder);

} // namespace tavro::advisor
