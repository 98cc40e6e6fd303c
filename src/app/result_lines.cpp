#include "result_lines.h"

#include "display_text.h"

#include <initializer_list>

namespace tavro {

namespace {

// The first non-blank candidate itself, without copying what may be megabytes.
const Value *first_non_blank_of(std::initializer_list<const Value *> candidates)
{
    for (const Value *c : candidates) {
        if (!is_blank(c)) {
            return c;
        }
    }
    return nullptr;
}

} // namespace

ResultLines result_lines(const CaptureResult &result)
{
    static const Value EMPTY = Value::object();
    const Value &body = result.body.is_object() && !is_blank(result.body) ? result.body : EMPTY;

    const Value *signal = first_non_blank_of({member(body, "signal"), member(body, "action")});
    const Value *confidence = member(body, "confidence");
    const Value *rule = first_non_blank_of({member(body, "rule_name"), member(body, "rule")});
    const Value *pair = first_non_blank_of({member(body, "pair"), member(body, "instrument")});

    ResultLines lines;
    lines.signal = "Signal: " + (signal ? shown(*signal) : std::string("—"));
    if (confidence && !confidence->is_null()) {
        lines.signal += "  (" + shown(*confidence) + ")";
    }
    if (pair) {
        lines.signal += "  [" + shown(*pair) + "]";
    }

    lines.diag = "HTTP: " + std::to_string(result.http) + " · frames " +
                 std::to_string(result.frames) + " · uploads " + std::to_string(result.uploads_ok) +
                 " · " + (rule ? shown(*rule) : std::string());
    lines.status = result.http == 200 ? std::string("Last upload OK")
                                      : "Upload issue HTTP " + std::to_string(result.http);
    return lines;
}

} // namespace tavro
