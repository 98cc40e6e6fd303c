// The client of the analysis service: common headers, the reply envelope and one
// operation per endpoint. No operation throws; a failure to get a reply is http 0.
#pragma once

#include "build_settings.h"
#include "value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::string_view CLIENT_VERSION = VERSION;
inline constexpr std::string_view PLATFORM = "windows";

// What every operation but the heartbeat returns.
struct Envelope
{
    int http = 0;
    Value body;
};

struct HttpResult;

// Reply texts that are not JSON are kept in the envelope as this many code points.
inline constexpr std::size_t UPLOAD_TEXT_CUT = 800;
inline constexpr std::size_t TEXT_CUT = 500;

// The envelope of one exchange: whatever the declared media type, content that parses is
// the body; anything else is kept as {"raw": the first `cut` code points of its text}.
// No reply at all gives http 0 and {"error": why}.
Envelope to_envelope(HttpResult result, std::size_t cut);

struct HeartbeatReply
{
    int status = 0;
    std::string body;
};

// Test seams; the program always uses the defaults.
struct ClientOptions
{
    std::chrono::milliseconds heartbeat_timeout{15000};
    std::chrono::milliseconds upload_timeout{60000};
    std::chrono::milliseconds registry_timeout{20000};
    // Extra CA bundle to trust besides the system's (tests with their own CA).
    std::string ca_file;
};

class HttpSession;

class TavroClient
{
public:
    TavroClient(std::string base_url, std::string api_key, std::string account_id,
                std::string device_id, ClientOptions options = {});
    ~TavroClient();
    TavroClient(const TavroClient &) = delete;
    TavroClient &operator=(const TavroClient &) = delete;

    HeartbeatReply heartbeat();
    // `meta`: null or an object whose members become (or replace) form fields.
    Envelope upload_screenshot(std::span<const std::uint8_t> png_bytes,
                               const Value &meta = Value());
    Envelope send_frame(std::span<const std::uint8_t> png_bytes, const Value &meta = Value())
    {
        return upload_screenshot(png_bytes, meta);
    }
    Envelope get_registry_active();
    Envelope list_pairs(bool tradeable_only = true);
    Envelope list_rulebooks(const std::optional<std::string> &instrument = std::nullopt);
    Envelope set_risk_preset(const std::string &preset);
    Envelope get_account_status();

    const std::string &base() const { return base_; }
    const std::string &api_key() const { return api_key_; }
    const std::string &account_id() const { return account_id_; }
    const std::string &device_id() const { return device_id_; }

private:
    std::string base_;
    std::string api_key_;
    std::string account_id_;
    std::string device_id_;
    ClientOptions options_;
    std::unique_ptr<HttpSession> session_;
};

} // namespace tavro
