// Command line of tavro-analysis-service.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tavro::service {

struct ServiceOptions
{
    std::string address = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    std::string key; // empty: any non-empty key is accepted
    std::string log_path = "tavro-analysis-service.log";
    std::string keep_uploads; // folder for the PNGs received; empty: none are kept
    bool help = false;
};

extern const char *const USAGE;

// The options, or a one-line reason the command line is wrong.
std::variant<ServiceOptions, std::string> parse_options(const std::vector<std::string> &args);

} // namespace tavro::service
