// One JSON line per request, for people and tests to see what clients sent. The key
// headers are never written.
#pragma once

#include "value.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace tavro::service {

struct PngFacts
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes = 0;
    std::string kept; // where the PNG was kept, or empty
};

// What a log line says about one exchange.
Value describe_request(const httplib::Request &req, int status, const std::optional<PngFacts> &png);

class RequestLog
{
public:
    // Opens `path` for appending; throws std::runtime_error when it cannot.
    explicit RequestLog(const std::string &path);

    // Appends `entry` as one line and flushes it, so a reader sees whole lines.
    void write(const Value &entry);

private:
    std::mutex mutex_;
    std::ofstream out_;
};

} // namespace tavro::service
