// The endpoints of the service contract, mounted on an HTTP server.
#pragma once

#include "request_log.h"
#include "value.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tavro::service {

// Bodies beyond this get 413: a 4K screen as PNG stays far below it.
inline constexpr std::size_t MAX_UPLOAD_BYTES = 64 * 1024 * 1024;

// Accounts remembered for heartbeat counts and presets; later ones are answered but not
// remembered, so clients cannot grow the service without end.
inline constexpr std::size_t MAX_ACCOUNTS = 10'000;

class AnalysisService
{
public:
    // `key` empty: any non-empty key is accepted. `keep_uploads` names a folder that gets
    // every PNG analysed, as received; empty: none are kept.
    AnalysisService(std::string key, RequestLog &log, std::string keep_uploads = {});

    void mount(httplib::Server &server);

private:
    struct Reply
    {
        int status = 200;
        Value body;
        std::optional<PngFacts> png;
    };
    using Endpoint = Reply (AnalysisService::*)(const httplib::Request &);

    // Runs an endpoint behind the key check and logs the exchange.
    void _serve(Endpoint endpoint, const httplib::Request &req, httplib::Response &res);
    std::optional<Reply> _refuse_key(const httplib::Request &req) const;

    Reply _analyze(const httplib::Request &req);
    Reply _heartbeat(const httplib::Request &req);
    Reply _registry_active(const httplib::Request &req);
    Reply _registry_pairs(const httplib::Request &req);
    Reply _registry_rulebooks(const httplib::Request &req);
    Reply _risk_preset(const httplib::Request &req);
    Reply _account_status(const httplib::Request &req);

    // Writes the PNG into the keep folder under the next number; its path, or empty.
    std::string _keep(const std::string &png);

    const std::string key_;
    RequestLog &log_;
    const std::string keep_uploads_;

    std::mutex mutex_;                                // guards what follows
    std::map<std::string, std::string> presets_;      // account id → last preset applied
    std::map<std::string, std::uint64_t> heartbeats_; // account id → heartbeats received
    std::uint64_t kept_ = 0;                          // PNGs kept so far
};

} // namespace tavro::service
