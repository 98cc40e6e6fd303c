#include "api_client.h"

#include "http_session.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace tavro {

namespace {

// The most reply bytes each exchange takes. Real replies are a few hundred bytes to a few
// kilobytes; a cap only keeps a misbehaving service from filling memory. The analysis
// reply keeps the session's own cap: the service may send more than the window reads.
// The heartbeat reply is never parsed and only its first 500 characters are kept.
constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;
constexpr std::size_t HEARTBEAT_REPLY_CAP = 64 * KIB;
constexpr std::size_t ANALYSIS_REPLY_CAP = MAX_REPLY_BYTES;
// A registry of thousands of pairs or rulebooks is still far below these.
constexpr std::size_t REGISTRY_REPLY_CAP = 4 * MIB;
constexpr std::size_t RULEBOOKS_REPLY_CAP = 8 * MIB;
// One account's preset and lot sizes, one account's status.
constexpr std::size_t ACCOUNT_REPLY_CAP = 1 * MIB;

std::string strip_trailing_slashes(std::string url)
{
    const std::size_t end = url.find_last_not_of('/');
    url.erase(end == std::string::npos ? 0 : end + 1);
    return url;
}

std::string user_agent()
{
    return "TavroCapture-Win/" + std::string(CLIENT_VERSION);
}

std::string describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return sanitize_utf8(std::string("request failed: ") + e.what());
    } catch (...) {
        return "request failed";
    }
}

// The first `cut` characters of reply bytes, read as UTF-8. Each character takes at most
// four bytes, so only that many bytes are looked at however long the reply is.
std::string text_cut(std::string_view bytes, std::size_t cut)
{
    return cut_code_points(sanitize_utf8(bytes.substr(0, 4 * cut + 4)), cut);
}

Envelope no_reply(std::string description)
{
    return Envelope{0, Value::object({{"error", std::move(description)}})};
}

// A hand-edited id with bytes that are not UTF-8 still goes out, with U+FFFD in their place.
std::string to_json_text(const Value &body)
{
    return body.dump(-1, ' ', false, Value::error_handler_t::replace);
}

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

long long now_whole_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

Envelope to_envelope(HttpResult result, std::size_t cut)
{
    if (result.status == 0) {
        return no_reply(std::move(result.error));
    }
    Envelope envelope;
    envelope.http = static_cast<int>(result.status);
    if (std::optional<Value> parsed = parse_json(result.body)) {
        envelope.body = std::move(*parsed);
    } else {
        envelope.body = Value::object({{"raw", text_cut(result.body, cut)}});
    }
    return envelope;
}

TavroClient::TavroClient(std::string base_url, std::string api_key, std::string account_id,
                         std::string device_id, ClientOptions options)
    : base_(strip_trailing_slashes(std::move(base_url)))
    , api_key_(trim(api_key))
    , account_id_(trim(account_id))
    , device_id_(trim(device_id))
    , options_(std::move(options))
{
    session_ = std::make_unique<HttpSession>(
        std::vector<std::pair<std::string, std::string>>{
            {"Authorization", "Bearer " + api_key_},
            {"X-API-Key", api_key_},
            {"X-Account-Id", account_id_},
            {"X-Device-Id", device_id_},
            {"X-Platform", std::string(PLATFORM)},
            {"X-Client-Version", std::string(CLIENT_VERSION)},
        },
        HttpSessionOptions{user_agent(), options_.ca_file, options_.proxy_wait,
                           options_.on_proxy_note});
}

TavroClient::~TavroClient() = default;

HeartbeatReply TavroClient::heartbeat()
{
    try {
        Value body = Value::object();
        body["device_id"] = device_id_;
        body["account_id"] = account_id_;
        body["platform"] = PLATFORM;
        body["client_version"] = CLIENT_VERSION;
        body["ts"] = now_seconds();
        HttpResult result =
            session_->post_json(base_ + "/api/devices/heartbeat", to_json_text(body),
                                options_.heartbeat_timeout, HEARTBEAT_REPLY_CAP);
        if (result.status == 0) {
            return HeartbeatReply{0, std::move(result.error)};
        }
        return HeartbeatReply{static_cast<int>(result.status), text_cut(result.body, TEXT_CUT)};
    } catch (...) {
        return HeartbeatReply{0, describe(std::current_exception())};
    }
}

Envelope TavroClient::upload_screenshot(std::span<const std::uint8_t> png_bytes, const Value &meta)
{
    try {
        std::vector<std::pair<std::string, std::string>> fields{
            {"account_id", account_id_},
            {"device_id", device_id_},
            {"platform", std::string(PLATFORM)},
            {"client_version", std::string(CLIENT_VERSION)},
            {"captured_at_ms", std::to_string(now_whole_ms())},
        };
        if (meta.is_object()) {
            for (const auto &[name, value] : meta.items()) {
                // An init-capture: older compilers cannot capture a structured binding.
                auto same = std::find_if(fields.begin(), fields.end(),
                                         [&key = name](const auto &f) { return f.first == key; });
                if (same != fields.end()) {
                    same->second = render(value);
                } else {
                    fields.emplace_back(name, render(value));
                }
            }
        }
        std::vector<FormPart> parts;
        parts.push_back(FormPart{
            "image",
            std::string_view(reinterpret_cast<const char *>(png_bytes.data()), png_bytes.size()),
            "chart.png", "image/png"});
        for (const auto &[name, value] : fields) {
            parts.push_back(FormPart{name, value, "", ""});
        }
        return to_envelope(session_->post_form(base_ + "/tavro/analyze", parts,
                                               options_.upload_timeout, ANALYSIS_REPLY_CAP),
                           UPLOAD_TEXT_CUT);
    } catch (...) {
        return no_reply(describe(std::current_exception()));
    }
}

Envelope TavroClient::get_registry_active()
{
    try {
        return to_envelope(session_->get(base_ + "/api/registry/active", options_.registry_timeout,
                                         REGISTRY_REPLY_CAP),
                           TEXT_CUT);
    } catch (...) {
        return no_reply(describe(std::current_exception()));
    }
}

Envelope TavroClient::list_pairs(bool tradeable_only)
{
    try {
        const std::string url =
            base_ + "/api/registry/pairs?tradeable_only=" + (tradeable_only ? "true" : "false");
        return to_envelope(session_->get(url, options_.registry_timeout, REGISTRY_REPLY_CAP),
                           TEXT_CUT);
    } catch (...) {
        return no_reply(describe(std::current_exception()));
    }
}

Envelope TavroClient::list_rulebooks(const std::optional<std::string> &instrument)
{
    try {
        std::string url = base_ + "/api/registry/rulebooks";
        if (instrument && !instrument->empty()) {
            url += "?instrument=" + HttpSession::escape(*instrument);
        }
        return to_envelope(session_->get(url, options_.registry_timeout, RULEBOOKS_REPLY_CAP),
                           TEXT_CUT);
    } catch (...) {
        return no_reply(describe(std::current_exception()));
    }
}

Envelope TavroClient::set_risk_preset(const std::string &preset)
{
    try {
        Value body = Value::object();
        body["account_id"] = account_id_;
        body["risk_preset"] = preset;
        return to_envelope(session_->post_json(base_ + "/api/account/risk_preset",
                                               to_json_text(body), options_.registry_timeout,
                                               ACCOUNT_REPLY_CAP),
                           TEXT_CUT);
    } catch (...) {
        return no_reply(describe(std::current_exception()));
    }
}

Envelope TavroClient::get_account_status()
{
    try {
        const std::string url =
            base_ + "/api/account/status?account_id=" + HttpSession::escape(account_id_);
        return to_envelope(session_->get(url, options_.registry_timeout, ACCOUNT_REPLY_CAP),
                           TEXT_CUT);
    } catch (...) {
        return no_reply(describe(std::current_exception()));
    }
}

} // namespace tavro
