// The signal, diagnostics and status lines of one capture result, built on the capture
// thread so that only what the window shows crosses to the UI thread.
#pragma once

#include "capture_loop.h"

#include <string>

namespace tavro {

struct ResultLines
{
    std::string signal;
    std::string diag;
    std::string status;
};

// Every value from the reply is cut to the display length.
ResultLines result_lines(const CaptureResult &result);

} // namespace tavro
