/*
 * Builds one JSON object from a finished HTTP exchange and appends it to the log file as a single
 * line. describe_request only reads the request and touches no shared state; RequestLog::write
 * does the output under a mutex, so several threads can share one log.
 */
#include "request_log.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace tavro::service {

namespace {

// Texts from clients are cut, so a line stays readable whatever was sent.
constexpr std::size_t MAX_TEXT = 1000;
// Limits which bodies are parsed and logged whole; larger ones are logged by size only.
constexpr std::size_t MAX_LOGGED_BODY = 64 * 1024;

// Headers that carry the API key, and the peer details the HTTP layer files as headers.
constexpr std::array<std::string_view, 6> LEFT_OUT = {"authorization", "x-api-key",  "remote_addr",
                                                      "remote_port",   "local_addr", "local_port"};

// Takes a copy to lower-case it, so names match in any case; entries of LEFT_OUT must therefore be
// lower case.
bool left_out(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(LEFT_OUT.begin(), LEFT_OUT.end(), name) != LEFT_OUT.end();
}

std::string text(const std::string &bytes)
{
    return cut_code_points(sanitize_utf8(bytes), MAX_TEXT);
}

double now_seconds()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

} // namespace

Value describe_request(const httplib::Request &req, int status, const std::optional<PngFacts> &png)
{
    Value entry = Value::object();
    entry["ts"] = now_seconds();
    entry["method"] = text(req.method);
    entry["path"] = text(req.path);
    entry["status"] = status;

    Value query = Value::object();
    // A name sent more than once keeps only the last value visited, here and for headers and form
    // fields.
    for (const auto &[name, value] : req.params)
        query[text(name)] = text(value);
    entry["query"] = std::move(query);

    Value headers = Value::object();
    for (const auto &[name, value] : req.headers)
        if (!left_out(name))
            headers[text(name)] = text(value);
    entry["headers"] = std::move(headers);

    if (req.is_multipart_form_data()) {
        Value form = Value::object();
        for (const auto &[name, part] : req.files)
            if (part.filename.empty())
                form[text(name)] = text(part.content);
        entry["form"] = std::move(form);
    } else if (!req.body.empty()) {
        // A body that is too long or does not parse leaves body_bytes in the entry instead of
        // body.
        const auto parsed =
            req.body.size() <= MAX_LOGGED_BODY ? parse_json(req.body) : std::nullopt;
        if (parsed)
            entry["body"] = *parsed;
        else
            entry["body_bytes"] = req.body.size();
    }

    if (png) {
        entry["png"] = {{"width", png->width}, {"height", png->height}, {"bytes", png->bytes}};
        if (!png->kept.empty())
            entry["png"]["kept"] = png->kept;
    }
    return entry;
}

RequestLog::RequestLog(const std::string &path)
    : out_(path, std::ios::out | std::ios::app | std::ios::binary)
{
    if (!out_)
        throw std::runtime_error("cannot open the log file " + path);
}

void RequestLog::write(const Value &entry)
{
    // No indent keeps the entry on one line, and the replace handler substitutes invalid UTF-8
    // where the default would throw. The text is built before the lock is taken, so other writers
    // wait only for the output.
    const std::string line = entry.dump(-1, ' ', false, Value::error_handler_t::replace);
    const std::lock_guard lock(mutex_);
    out_ << line << '\n';
    out_.flush();
}

} // namespace tavro::service
