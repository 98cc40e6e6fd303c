// Compiling the placed advisor with the terminal's own MetaEditor and judging the outcome
// from its log and the .ex5 it writes, not from its exit status.
#pragma once

#include "compiler.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace tavro::advisor {

struct CompileOutcome
{
    bool compiled = false; // 0 errors and a new .ex5
    std::string text;      // for the report
};

// What a trader does where the set-up could not compile.
inline constexpr const char *COMPILE_BY_HAND =
    "open TAVRO_Executor.mq5 in MetaEditor (F4 in the terminal) and compile it (F7)";

// Compiles ADVISOR_SOURCE in `advisor_folder` (one of the set-up's own) and records an
// .ex5 that this compile wrote as the set-up's.
CompileOutcome compile_advisor(Compiler &compiler, const std::filesystem::path &installation,
                               const std::filesystem::path &advisor_folder,
                               std::chrono::milliseconds timeout);

} // namespace tavro::advisor
