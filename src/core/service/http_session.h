// One HTTP session over libcurl: fixed default headers, a pool of easy handles that keeps
// live connections for the next call, a shared DNS cache, and the limits every exchange
// runs under. Safe for concurrent calls from several threads; no lock is held across an
// exchange.
#pragma once

#include "proxy_rules.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef void CURL;
typedef void CURLSH;

namespace tavro {

// libcurl's process-wide initialisation; call early in main, before any thread starts.
// Later calls do nothing.
void http_global_init();

// The largest reply any exchange takes; each call names its own cap up to this. A larger
// reply ends the exchange without a reply.
inline constexpr std::size_t MAX_REPLY_BYTES = 32u * 1024u * 1024u;

struct HttpResult
{
    long status = 0;   // 0: no reply; `error` says why
    std::string body;  // reply bytes as received
    std::string error; // valid UTF-8
};

struct FormPart
{
    std::string name;
    std::string_view data; // must outlive the call
    std::string filename;  // empty for a text field
    std::string type;      // empty for a text field
};

struct HttpSessionOptions
{
    std::string user_agent;
    std::string ca_file; // extra CA bundle; empty for the system's alone
    // How long a proxy script or automatic proxy detection may take (system_proxy).
    std::chrono::milliseconds proxy_wait{5000};
    // Told, once, what the user should know of the proxy found (a script that gave no
    // answer); called on the thread of the session's first request.
    std::function<void(const std::string &note)> on_proxy_note;
};

class HttpSession
{
public:
    // `headers`: name and value pairs sent with every request, empty values included.
    HttpSession(std::vector<std::pair<std::string, std::string>> headers,
                HttpSessionOptions options);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // `max_reply`: the most reply bytes taken (at most MAX_REPLY_BYTES).
    HttpResult get(const std::string &url, std::chrono::milliseconds timeout,
                   std::size_t max_reply = MAX_REPLY_BYTES);
    HttpResult post_json(const std::string &url, const std::string &json,
                         std::chrono::milliseconds timeout,
                         std::size_t max_reply = MAX_REPLY_BYTES);
    HttpResult post_form(const std::string &url, std::span<const FormPart> parts,
                         std::chrono::milliseconds timeout,
                         std::size_t max_reply = MAX_REPLY_BYTES);

    // `value` percent-encoded for a query string.
    static std::string escape(std::string_view value);

private:
    struct EasyDeleter
    {
        void operator()(CURL *easy) const;
    };
    struct ShareDeleter
    {
        void operator()(CURLSH *share) const;
    };
    using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
    using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
    struct Request;

    HttpResult _perform(const Request &request);
    // The way to the service, found at the first request and kept for the session's life.
    const ProxyRoute &_route(const std::string &url);
    EasyHandle _take_handle();
    void _return_handle(EasyHandle easy);

    std::vector<std::string> header_lines_;
    std::string refusal_; // why no request may be sent, when a header value is unusable
    HttpSessionOptions options_;
    std::once_flag route_once_;
    ProxyRoute route_;

    // Destroyed in reverse order: idle handles first, then the share, then its locks.
    std::array<std::mutex, 8> share_locks_; // one per kind of shared data
    ShareHandle share_;
    std::mutex idle_mutex_;
    std::vector<EasyHandle> idle_;
};

} // namespace tavro
