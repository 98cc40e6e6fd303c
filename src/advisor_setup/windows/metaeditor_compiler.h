// The terminal's own MetaEditor64.exe, run in a job object so that it and whatever it starts
// end together, bounded in time: a compiler that hangs (a dialog nobody sees, a stuck
// licence check) is ended.
#pragma once

#include "compiler.h"

namespace tavro::advisor {

class MetaEditorCompiler : public Compiler
{
public:
    CompilerRun compile(const std::filesystem::path &metaeditor,
                        const std::filesystem::path &source, const std::filesystem::path &log,
                        std::chrono::milliseconds timeout) override;
    // In the file system's own 100 ns steps: MinGW's std::filesystem gives whole seconds,
    // in which two compiles of one file may both fall.
    std::optional<std::uint64_t> written_at(const std::filesystem::path &file) override;
};

} // namespace tavro::advisor
