// The analysis service's upload endpoint behind its HTTP layer: a multipart/form-data POST
// to /tavro/analyze goes through the server's request processing (headers, the multipart
// parser, the key check, the form fields, the PNG reader) without a socket, and whatever
// the body holds the reply is a JSON object.
//
// Input: the first line is the boundary the Content-Type header names (cut to 70 bytes),
// the rest is the request body; the request line and headers are made around them.
#include "analysis_service.h"
#include "fuzz_support.h"
#include "request_log.h"
#include "value.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using fuzz_support::expect;
namespace service = tavro::service;

namespace {

// One request read from memory, the reply written to memory.
class MemoryStream final : public httplib::Stream
{
public:
    explicit MemoryStream(std::string request)
        : request_(std::move(request))
    {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const std::size_t n = std::min(size, request_.size() - read_);
        std::memcpy(ptr, request_.data() + read_, n);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        reply_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 8000;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    const std::string &reply() const { return reply_; }

private:
    std::string request_;
    std::size_t read_ = 0;
    std::string reply_;
};

class MemoryServer final : public httplib::Server
{
public:
    std::string exchange(std::string request)
    {
        MemoryStream stream(std::move(request));
        bool closed = false;
        process_request(stream, true, closed, nullptr);
        return stream.reply();
    }
};

struct Service
{
    service::RequestLog log{"/dev/null"};
    service::AnalysisService endpoints{"", log};
    MemoryServer server;

    Service() { endpoints.mount(server); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Service svc;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t eol = input.find('\n');
    std::string boundary = input.substr(0, std::min<std::size_t>(eol, 70));
    boundary.erase(std::remove_if(boundary.begin(), boundary.end(),
                                  [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
                   boundary.end());
    const std::string body = eol == std::string::npos ? "" : input.substr(eol + 1);

    const std::string request = "POST /tavro/analyze HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Authorization: Bearer fuzz-key\r\n"
                                "Content-Type: multipart/form-data; boundary=" +
                                boundary + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    const std::string reply = svc.server.exchange(request);

    expect(reply.starts_with("HTTP/1.1 "), "a request gets a status line");
    const std::size_t head_end = reply.find("\r\n\r\n");
    expect(head_end != std::string::npos, "the reply has a head");
    const auto parsed = tavro::parse_json(std::string_view(reply).substr(head_end + 4));
    expect(parsed && parsed->is_object(), "the reply body is a JSON object");
    return 0;
}
