#include "http_session.h"

#include "memory_return.h"
#include "system_proxy.h"
#include "value.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace tavro {

namespace {

static_assert(CURL_LOCK_DATA_LAST <= 8, "one share lock per kind of data");

// Two callers of a client at once need two handles; more idle ones would only hold sockets.
constexpr std::size_t MAX_IDLE_HANDLES = 4;

struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter
{
    void operator()(curl_mime *mime) const { curl_mime_free(mime); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

struct ReplySink
{
    std::size_t max_bytes = MAX_REPLY_BYTES;
    std::string bytes;
    bool too_large = false;
    bool out_of_memory = false;
};

// No exception may cross libcurl's C frames.
size_t write_reply(char *data, size_t size, size_t count, void *userdata)
{
    auto *sink = static_cast<ReplySink *>(userdata);
    const size_t length = size * count;
    if (length > sink->max_bytes - sink->bytes.size()) {
        sink->too_large = true;
        return 0;
    }
    try {
        sink->bytes.append(data, length);
    } catch (...) {
        sink->out_of_memory = true;
        return 0;
    }
    return length;
}

// A form part read by libcurl straight from the caller's bytes, which it would otherwise
// copy whole into a buffer of its own before sending.
struct PartReader
{
    std::string_view data;
    std::size_t offset = 0;
};

size_t read_part(char *buffer, size_t size, size_t count, void *arg)
{
    auto *part = static_cast<PartReader *>(arg);
    const std::size_t n = std::min(size * count, part->data.size() - part->offset);
    std::memcpy(buffer, part->data.data() + part->offset, n);
    part->offset += n;
    return n;
}

// For a resend of the request (a kept connection found closed, say).
int seek_part(void *arg, curl_off_t offset, int origin)
{
    auto *part = static_cast<PartReader *>(arg);
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
        return CURL_SEEKFUNC_FAIL;
    }
    const curl_off_t base = origin == SEEK_SET   ? 0
                            : origin == SEEK_CUR ? static_cast<curl_off_t>(part->offset)
                                                 : static_cast<curl_off_t>(part->data.size());
    const curl_off_t at = base + offset;
    if (at < 0 || at > static_cast<curl_off_t>(part->data.size())) {
        return CURL_SEEKFUNC_FAIL;
    }
    part->offset = static_cast<std::size_t>(at);
    return CURL_SEEKFUNC_OK;
}

void lock_share(CURL *, curl_lock_data data, curl_lock_access, void *locks)
{
    (*static_cast<std::array<std::mutex, 8> *>(locks))[data].lock();
}

void unlock_share(CURL *, curl_lock_data data, void *locks)
{
    (*static_cast<std::array<std::mutex, 8> *>(locks))[data].unlock();
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// libcurl would guess a scheme for a URL without one and speaks many protocols; the
// service is reached over HTTP or HTTPS only.
bool has_http_scheme(std::string_view url)
{
    return starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

HttpResult failure(std::string description)
{
    HttpResult result;
    result.error = sanitize_utf8(description);
    return result;
}

} // namespace

struct HttpSession::Request
{
    enum class Kind { get, json, form };
    Kind kind = Kind::get;
    const std::string &url;
    std::chrono::milliseconds timeout;
    std::size_t max_reply = MAX_REPLY_BYTES;
    const std::string *json = nullptr;
    std::span<const FormPart> parts;
};

namespace {

// "32 MiB", "64 KiB", or bytes.
std::string size_text(std::size_t bytes)
{
    if (bytes % (1024u * 1024u) == 0) {
        return std::to_string(bytes / (1024u * 1024u)) + " MiB";
    }
    if (bytes % 1024u == 0) {
        return std::to_string(bytes / 1024u) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

// What a failure says when a proxy stood in the way: a proxy's refusal in its own words,
// anything else with the proxy named, so the user sees which proxy the program used.
std::string through_proxy(const std::string &proxy, long connect_code, const std::string &url,
                          std::string description)
{
    if (connect_code == 407) {
        return "the proxy " + proxy + " asks for credentials (407)";
    }
    if (connect_code >= 300) {
        const UrlParts target = url_parts(url);
        return "the proxy " + proxy + " did not connect to " + target.host + ":" + target.port +
               " (" + std::to_string(connect_code) + ")";
    }
    return "through the proxy " + proxy + ": " + description;
}

} // namespace

void http_global_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Reply buffers of megabytes go back to the system when the exchange is over.
        return_large_blocks_at_once();
    });
}

void HttpSession::EasyDeleter::operator()(CURL *easy) const
{
    curl_easy_cleanup(easy);
}

void HttpSession::ShareDeleter::operator()(CURLSH *share) const
{
    curl_share_cleanup(share);
}

HttpSession::HttpSession(std::vector<std::pair<std::string, std::string>> headers,
                         HttpSessionOptions options)
    : options_(std::move(options))
{
    http_global_init();
    for (const auto &[name, value] : headers) {
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            refusal_ = "the value of header " + name +
                       " holds a line break or NUL character; request not sent";
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        header_lines_.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    // Only the DNS cache is shared. libcurl does not support a connection cache or (before
    // 8.10, with OpenSSL) TLS sessions shared by concurrent threads, so live connections
    // and TLS sessions stay with each pooled easy handle.
    share_.reset(curl_share_init());
    if (share_) {
        curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, lock_share);
        curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, unlock_share);
        curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, &share_locks_);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

HttpSession::~HttpSession() = default;

std::string HttpSession::escape(std::string_view value)
{
    // curl_easy_escape needs no handle and touches no shared state.
    char *escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (!escaped) {
        throw std::bad_alloc();
    }
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

HttpResult HttpSession::get(const std::string &url, std::chrono::milliseconds timeout,
                            std::size_t max_reply)
{
    return _perform(Request{Request::Kind::get, url, timeout, max_reply, nullptr, {}});
}

HttpResult HttpSession::post_json(const std::string &url, const std::string &json,
                                  std::chrono::milliseconds timeout, std::size_t max_reply)
{
    return _perform(Request{Request::Kind::json, url, timeout, max_reply, &json, {}});
}

HttpResult HttpSession::post_form(const std::string &url, std::span<const FormPart> parts,
                                  std::chrono::milliseconds timeout, std::size_t max_reply)
{
    return _perform(Request{Request::Kind::form, url, timeout, max_reply, nullptr, parts});
}

HttpSession::EasyHandle HttpSession::_take_handle()
{
    {
        std::lock_guard lock(idle_mutex_);
        if (!idle_.empty()) {
            EasyHandle easy = std::move(idle_.back());
            idle_.pop_back();
            return easy;
        }
    }
    return EasyHandle(curl_easy_init());
}

void HttpSession::_return_handle(EasyHandle easy)
{
    std::lock_guard lock(idle_mutex_);
    if (idle_.size() < MAX_IDLE_HANDLES) {
        idle_.push_back(std::move(easy));
    }
}

const ProxyRoute &HttpSession::_route(const std::string &url)
{
    // A second caller waits for the first one's answer, which system_proxy bounds.
    std::call_once(route_once_, [&] {
        route_ = system_proxy(url, options_.proxy_wait);
        if (!route_.note.empty() && options_.on_proxy_note) {
            try {
                options_.on_proxy_note(route_.note);
            } catch (...) {
                // Only a word to the user; the request goes on.
            }
        }
    });
    return route_;
}

HttpResult HttpSession::_perform(const Request &request)
{
    if (!refusal_.empty()) {
        return failure(refusal_);
    }
    if (!has_http_scheme(request.url)) {
        return failure("not an http or https URL: \"" + request.url + "\"");
    }
    const ProxyRoute &route = _route(request.url);
    EasyHandle easy = _take_handle();
    if (!easy) {
        return failure("cannot create an HTTP handle");
    }
    CURL *curl = easy.get();
    // The pooled handle keeps its live connections and caches across a reset.
    curl_easy_reset(curl);

    Slist headers;
    auto add_header = [&headers](const std::string &line) {
        curl_slist *grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) {
            throw std::bad_alloc();
        }
        headers.release();
        headers.reset(grown);
    };
    for (const std::string &line : header_lines_) {
        add_header(line);
    }
    // No "Expect: 100-continue" round trip before large uploads.
    add_header("Expect:");

    char error_text[CURL_ERROR_SIZE] = "";
    ReplySink sink;
    sink.max_bytes = std::min(request.max_reply, MAX_REPLY_BYTES);
    bool settings_ok = true;
    auto set = [&settings_ok](CURLcode code) { settings_ok = settings_ok && code == CURLE_OK; };
    set(curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
#ifdef _WIN32
    // The system store trusts what the machine trusts (corporate TLS inspection included);
    // revocation servers that cannot be reached do not fail the call.
    set(curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT)));
#endif
    if (!options_.ca_file.empty()) {
        set(curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str()));
    }
    switch (route.way) {
    case ProxyRoute::Way::environment:
        break; // libcurl reads the variables itself
    case ProxyRoute::Way::direct:
        set(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
        break;
    case ProxyRoute::Way::proxy:
        // CONNECT for https, so TLS still runs from here to the service; the absolute form
        // for http.
        set(curl_easy_setopt(curl, CURLOPT_PROXY, ("http://" + route.proxy).c_str()));
        set(curl_easy_setopt(curl, CURLOPT_NOPROXY, ""));
        break;
    }
    if (share_) {
        set(curl_easy_setopt(curl, CURLOPT_SHARE, share_.get()));
    }
    set(curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
    set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_reply));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink));
    set(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes)));

    // Before the form, which reads them until it is freed.
    std::vector<PartReader> readers(request.parts.size());
    Mime mime;
    switch (request.kind) {
    case Request::Kind::get:
        set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
        break;
    case Request::Kind::json:
        add_header("Content-Type: application/json");
        set(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.json->size())));
        set(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.json->data()));
        break;
    case Request::Kind::form:
        mime.reset(curl_mime_init(curl));
        if (!mime) {
            throw std::bad_alloc();
        }
        for (std::size_t i = 0; i < request.parts.size(); ++i) {
            const FormPart &part = request.parts[i];
            curl_mimepart *field = curl_mime_addpart(mime.get());
            if (!field) {
                throw std::bad_alloc();
            }
            readers[i].data = part.data;
            set(curl_mime_name(field, part.name.c_str()));
            set(curl_mime_data_cb(field, static_cast<curl_off_t>(part.data.size()), read_part,
                                  seek_part, nullptr, &readers[i]));
            if (!part.filename.empty()) {
                set(curl_mime_filename(field, part.filename.c_str()));
            }
            if (!part.type.empty()) {
                set(curl_mime_type(field, part.type.c_str()));
            }
        }
        set(curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get()));
        break;
    }
    set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()));
    if (!settings_ok) {
        return failure("the HTTP layer refused a request setting");
    }

    const CURLcode code = curl_easy_perform(curl);
    const bool proxied = route.way != ProxyRoute::Way::direct && !route.proxy.empty();
    HttpResult result;
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        result = failure("reply larger than " + size_text(sink.max_bytes) + "; exchange abandoned");
    } else if (sink.out_of_memory) {
        result = failure("out of memory while receiving the reply");
    } else if (code != CURLE_OK) {
        std::string description =
            error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
        if (proxied) {
            long connect_code = 0;
            curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
            description =
                through_proxy(route.proxy, connect_code, request.url, std::move(description));
        }
        result = failure(without_credentials(std::move(description), route.credentials));
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        result.status = status;
        result.body = std::move(sink.bytes);
        if (status == 0) {
            result = failure("no HTTP status in the reply");
        } else if (status == 407 && proxied) {
            // Only a proxy asks this; the request never reached the service.
            result = failure(through_proxy(route.proxy, 407, request.url, ""));
        }
    }
    // Freeing the form writes into the handle (it unbinds itself from it), and a handle in
    // the pool may at once be taken and reset by another thread.
    mime.reset();
    _return_handle(std::move(easy));
    return result;
}

} // namespace tavro
