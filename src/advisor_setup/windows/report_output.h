// The report on standard output, readable wherever it lands: a console window gets wide
// text (WriteConsoleW, any script); a pipe or a file gets UTF-16LE with a byte-order mark,
// which the installer's nsExec recognises as such (it reads anything else in the ANSI code
// page, which cannot hold every path).
#pragma once

#include <string_view>

namespace tavro::advisor {

class ReportOutput
{
public:
    ReportOutput();

    bool is_console() const { return console_; }
    // Writes UTF-8 text; "\n" becomes CR LF.
    void write(std::string_view text);
    // Waits for Enter in a console (or the end of the input elsewhere).
    void wait_for_enter();

private:
    void *out_;
    bool console_ = false;
    bool marked_ = false;
};

} // namespace tavro::advisor
