#include "outcome_summary.h"

#include <algorithm>

namespace tavro::advisor {

namespace {

// At most `units` UTF-16 code units of UTF-8 text, never cut inside a character, "…"
// marking a cut.
std::string cut_text(const std::string &text, std::size_t units)
{
    if (utf16_units(text) <= units) {
        return text;
    }
    std::string cut;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        const std::size_t needs = length == 4 ? 2 : 1;
        if (taken + needs + 1 > units) {
            break;
        }
        cut.append(text, at, length);
        taken += needs;
        at += length;
    }
    return cut + "…";
}

std::string terminals_text(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " MT5 terminal" : " MT5 terminals");
}

} // namespace

std::size_t utf16_units(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xc0) != 0x80 ? 1 : 0;
        units += byte >= 0xf0 ? 1 : 0; // beyond the BMP: a surrogate pair
    }
    return units;
}

std::string outcome_summary(const Report &report, const std::string &report_file)
{
    const std::string see = " Report: " + report_file;
    if (report.terminals == 0) {
        // No terminal, or the run stopped before any: the report's first line says why.
        const std::string why = report.lines.empty() ? std::string() : report.lines.front();
        const std::size_t room = std::max<std::size_t>(
            SHOWN_SUMMARY_CHARACTERS - std::min(SHOWN_SUMMARY_CHARACTERS, utf16_units(see)), 60);
        return cut_text(cut_text(why, room) + see, MAX_SUMMARY_UNITS);
    }
    const std::string first = "The advisor is set up in " + std::to_string(report.set_up) + " of " +
                              terminals_text(static_cast<std::size_t>(report.terminals)) + "." +
                              see;
    if (report.not_set_up.empty()) {
        return cut_text(first, MAX_SUMMARY_UNITS);
    }
    // Every one named when the label holds them all, else as many as it holds beside the
    // count of the others: each is in the report.
    const std::string head = first + "\r\nNot set up: ";
    const auto shown = [&](const std::string &rest) {
        return utf16_units(head) + utf16_units(rest) <= SHOWN_SUMMARY_CHARACTERS;
    };
    const std::size_t count = report.not_set_up.size();
    std::string names;
    for (std::size_t i = 0; i < count; ++i) {
        names += (i == 0 ? "" : ", ") + report.not_set_up[i];
    }
    if (shown(names + ".")) {
        return cut_text(head + names + ".", MAX_SUMMARY_UNITS);
    }
    std::string rest = terminals_text(count) + " — see the report.";
    names.clear();
    for (std::size_t named = 1; named < count; ++named) {
        names += (named == 1 ? "" : ", ") + report.not_set_up[named - 1];
        const std::string more =
            names + " and " + std::to_string(count - named) + " more — see the report.";
        if (!shown(more)) {
            break;
        }
        rest = more;
    }
    return cut_text(head + rest, MAX_SUMMARY_UNITS);
}

} // namespace tavro::advisor
