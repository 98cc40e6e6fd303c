// Where the advisor goes in a terminal's data folder and what the distribution holds.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::advisor {

inline constexpr const char *ADVISOR_SOURCE = "TAVRO_Executor.mq5";
inline constexpr const char *ADVISOR_HEADER = "TavroSignal.mqh";
inline constexpr const char *ADVISOR_PROGRAM = "TAVRO_Executor.ex5";
inline constexpr const char *COMPILE_LOG_NAME = "TAVRO_Executor.compile.log";
// A folder of its own under MQL5\Experts: the Navigator shows it as a group, and nothing
// else of the trader's lives there.
inline constexpr const char *ADVISOR_FOLDER = "TAVRO";

std::filesystem::path experts_folder(const std::filesystem::path &data_folder);
std::filesystem::path advisor_folder(const std::filesystem::path &data_folder);
// The advisor's folder as the report names it: MQL5\Experts\TAVRO.
std::filesystem::path advisor_folder_in_data();

// The two source files as the distribution ships them (mq5\ beside bin\).
struct Distribution
{
    std::string source;
    std::string header;
    std::string problem; // why they could not be read; empty when they were
};

Distribution read_distribution(const std::filesystem::path &mq5_folder);

} // namespace tavro::advisor
