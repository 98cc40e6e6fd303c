/*
 * Finds the error and warning counts in a compiler log. The bytes are first reduced to ASCII, then
 * split into lines, and the last line starting with "Result:" decides. The small parsing helpers
 * share one string_view and cut from its front what they have recognised, so their calls must
 * follow the order of the text.
 */
#include "compile_log.h"

#include "error_text.h"
#include "utf16_text.h"
#include "whole_file.h"

namespace tavro::advisor {

namespace {

// A log of a large project is some hundred KiB; this bounds what a broken one costs.
constexpr std::size_t LOG_LIMIT = 16 * 1024 * 1024;

// Only the ASCII of the log matters here: the counts and the words around them.
std::string ascii_of(std::string_view bytes)
{
    std::string text;
    // Bytes that do not decode as UTF-16 are taken as they stand. In decoded text each unit
    // outside ASCII becomes one '?', so no part of it can be mistaken for a digit or a keyword.
    if (const std::optional<std::u16string> wide = decode_utf16le(bytes)) {
        text.reserve(wide->size());
        for (char16_t unit : *wide) {
            text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
    } else {
        text.assign(bytes);
    }
    return text;
}

// Consumes the word only on a match; otherwise the view is unchanged. A text shorter than the word
// simply does not match.
bool skip(std::string_view &text, std::string_view word)
{
    if (text.substr(0, word.size()) != word) {
        return false;
    }
    text.remove_prefix(word.size());
    return true;
}

void skip_blanks(std::string_view &text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

std::optional<long> number(std::string_view &text)
{
    skip_blanks(text);
    long value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Nine digits at most: 999999999 fits a 32-bit long, while a tenth digit could overflow
        // it. A longer number is refused, not cut.
        if (digits == 9) {
            return std::nullopt;
        }
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    skip_blanks(text);
    return value;
}

// "Result: 2 errors, 1 warnings, ..." (also "1 error", "0 error(s)").
std::optional<CompileResult> parse_result_line(std::string_view line)
{
    if (!skip(line, "Result:")) {
        return std::nullopt;
    }
    CompileResult result;
    const std::optional<long> errors = number(line);
    if (!errors || !skip(line, "error")) {
        return std::nullopt;
    }
    // Passes over what follows "error", such as "s" or "(s)", up to the comma.
    while (!line.empty() && line.front() != ',') {
        line.remove_prefix(1);
    }
    if (!skip(line, ",")) {
        return std::nullopt;
    }
    const std::optional<long> warnings = number(line);
    // For "Result: 2 errors, 1 warnings, ..." the view now starts at "warnings", giving 2 and 1.
    // Whatever follows the word is ignored, a carriage return included.
    if (!warnings || !skip(line, "warning")) {
        return std::nullopt;
    }
    result.errors = *errors;
    result.warnings = *warnings;
    return result;
}

} // namespace

std::optional<CompileResult> parse_compile_log(std::string_view bytes)
{
    const std::string text = ascii_of(bytes);
    std::optional<CompileResult> last;
    std::size_t start = 0;
    // A last line without a line break is read too: its end is the text's size, and the next
    // start, one past that, ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        skip_blanks(line);
        if (line.substr(0, 7) == "Result:") {
            // Overwrites any earlier result, even with an empty one: if the last such line cannot
            // be parsed, older counts do not stand in for it.
            last = parse_result_line(line);
        }
        start = end + 1;
    }
    return last;
}

CompileLog read_compile_log(const std::filesystem::path &file)
{
    CompileLog log;
    const WholeFile read = read_whole_file(file, LOG_LIMIT);
    // Tested before `error` so that a log never written is told apart from one that cannot be
    // read; compile_advisor words the two differently.
    if (read.missing) {
        log.state = CompileLog::State::missing;
        return log;
    }
    if (read.error) {
        log.state = CompileLog::State::unreadable;
        log.problem = describe(read.error);
        return log;
    }
    if (const std::optional<CompileResult> result = parse_compile_log(read.bytes)) {
        log.state = CompileLog::State::result;
        log.result = *result;
    } else {
        log.state = CompileLog::State::no_result;
    }
    return log;
}

} // namespace tavro::advisor
