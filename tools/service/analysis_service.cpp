/*
 * Answers the service's HTTP requests with JSON and logs each exchange it handles. mount() binds
 * every route to a member function through _serve, which checks the key, runs the endpoint, and
 * turns its Reply into the response and the log line. Endpoints therefore only build Reply values
 * and never touch the response. Presets, heartbeat counts and the upload number are shared between
 * requests and are touched only under mutex_, while replies are built outside the lock.
 */
#include "analysis_service.h"

#include "chart_signal.h"
#include "demo_account.h"
#include "png_decode.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <utility>

namespace tavro::service {

namespace {

constexpr const char *JSON_TYPE = "application/json";

Value error_body(const std::string &message)
{
    return {{"error", message}};
}

// Compares without stopping at the first difference, so timing tells nothing of the key.
bool same_key(const std::string &a, const std::string &b)
{
    // Differing lengths set diff before the loop, so "ab" against "abc" fails although the
    // compared bytes agree. The loop covers all of `a`, and positions beyond the end of `b`
    // compare against 0.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

// The key a request presents: the bearer token, or X-API-Key when there is no
// Authorization header.
std::string presented_key(const httplib::Request &req)
{
    // An Authorization header decides alone: with another scheme than Bearer the result is empty,
    // and X-API-Key is not consulted.
    if (req.has_header("Authorization")) {
        const std::string value = req.get_header_value("Authorization");
        constexpr std::string_view BEARER = "Bearer ";
        // The length check must come first, because this form of std::equal reads as many
        // characters of value as BEARER has. The scheme matches in any letter case.
        if (value.size() < BEARER.size() || !std::equal(BEARER.begin(), BEARER.end(), value.begin(),
                                                        [](unsigned char x, unsigned char y) {
                                                            return std::tolower(x) ==
                                                                   std::tolower(y);
                                                        }))
            return "";
        return trim(std::string_view(value).substr(BEARER.size()));
    }
    return trim(req.get_header_value("X-API-Key"));
}

std::string exchange_error(int status)
{
    switch (status) {
    case 404:
        return "no such endpoint";
    case 413:
        return "upload too large";
    default:
        return "bad request";
    }
}

// Reads a plain text field of the form. A part that carries a file name is treated as absent, so
// an uploaded file is not taken for text.
std::string form_field(const httplib::Request &req, const std::string &name)
{
    if (!req.has_file(name))
        return "";
    const auto part = req.get_file_value(name);
    return part.filename.empty() ? trim(part.content) : "";
}

// Text that does not parse and JSON that is no object, such as an array, both give nullopt, so
// callers need one check before they read members.
std::optional<Value> json_object_body(const httplib::Request &req)
{
    auto parsed = parse_json(req.body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// A missing member and one of another type both read as empty text. An account_id sent as the
// number 7 is thus handled as the account with the empty name.
std::string string_member(const Value &v, std::string_view key)
{
    const Value *m = member(v, key);
    return m && m->is_string() ? m->get<std::string>() : "";
}

} // namespace

// The log is held by reference and must outlive the service.
AnalysisService::AnalysisService(std::string key, RequestLog &log, std::string keep_uploads)
    : key_(std::move(key))
    , log_(log)
    , keep_uploads_(std::move(keep_uploads))
{}

void AnalysisService::mount(httplib::Server &server)
{
    // Wraps a member function as a handler. The handlers capture `this`, so the service must stay
    // alive and in place for as long as the server can call them.
    const auto bind = [this](Endpoint endpoint) {
        return [this, endpoint](const httplib::Request &req, httplib::Response &res) {
            _serve(endpoint, req, res);
        };
    };
    server.Post("/tavro/analyze", bind(&AnalysisService::_analyze));
    server.Post("/api/devices/heartbeat", bind(&AnalysisService::_heartbeat));
    server.Get("/api/registry/active", bind(&AnalysisService::_registry_active));
    server.Get("/api/registry/pairs", bind(&AnalysisService::_registry_pairs));
    server.Get("/api/registry/rulebooks", bind(&AnalysisService::_registry_rulebooks));
    server.Post("/api/account/risk_preset", bind(&AnalysisService::_risk_preset));
    server.Get("/api/account/status", bind(&AnalysisService::_account_status));

    server.set_payload_max_length(MAX_UPLOAD_BYTES);
    // The HTTP layer's default also sets SO_REUSEPORT, which would let a second service
    // share a port that is already taken instead of failing to start.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Exchanges that no endpoint answered (unknown path, oversized or malformed request)
    // still get a JSON error and a log line; the endpoints' own errors pass unchanged.
    server.set_error_handler([this](const httplib::Request &req, httplib::Response &res) {
        // The server also calls this handler for error statuses that an endpoint set itself. A
        // body that is already there means _serve has answered and logged; without this return the
        // message would be replaced and the exchange logged twice.
        if (!res.body.empty())
            return;
        res.set_content(error_body(exchange_error(res.status)).dump(), JSON_TYPE);
        log_.write(describe_request(req, res.status, std::nullopt));
    });
}

void AnalysisService::_serve(Endpoint endpoint, const httplib::Request &req, httplib::Response &res)
{
    Reply reply;
    // The key is checked before the endpoint runs, so a refused request changes no counts or
    // presets and keeps no upload.
    if (auto refused = _refuse_key(req))
        reply = std::move(*refused);
    else
        reply = (this->*endpoint)(req);
    res.status = reply.status;
    // Replies can echo text from the client, such as the pair. The replace mode writes invalid
    // UTF-8 as the replacement character, where the default mode would throw while the reply is
    // being written.
    res.set_content(reply.body.dump(-1, ' ', false, Value::error_handler_t::replace), JSON_TYPE);
    log_.write(describe_request(req, reply.status, reply.png));
}

std::optional<AnalysisService::Reply>
AnalysisService::_refuse_key(const httplib::Request &req) const
{
    const std::string key = presented_key(req);
    // A request without a key is refused even when the service has no key of its own; an empty
    // key_ only switches off the comparison below.
    if (key.empty())
        return Reply{401, error_body("missing API key"), std::nullopt};
    if (!key_.empty() && !same_key(key, key_))
        return Reply{401, error_body("invalid API key"), std::nullopt};
    return std::nullopt;
}

AnalysisService::Reply AnalysisService::_analyze(const httplib::Request &req)
{
    if (!req.is_multipart_form_data())
        return {400, error_body("expected a multipart/form-data upload"), std::nullopt};
    if (!req.has_file("image"))
        return {400, error_body("missing the image part"), std::nullopt};
    const std::string png = req.get_file_value("image").content;
    auto decoded = decode_png(png);
    // The decoder gives either a text with the reason or the image. `image` below refers into
    // `decoded`, which must therefore stay alive until the reply is built.
    if (const auto *reason = std::get_if<std::string>(&decoded))
        return {400, error_body("the image part is not a usable PNG: " + *reason), std::nullopt};
    const RgbImage &image = std::get<RgbImage>(decoded);
    const ChartSignal signal = derive_signal(image);

    // The field "pair" wins over "instrument", and the default applies when both are absent or
    // empty.
    std::string pair = form_field(req, "pair");
    if (pair.empty())
        pair = form_field(req, "instrument");
    if (pair.empty())
        pair = DEFAULT_PAIR;

    Value body = {
        {"signal", signal.signal},
        {"confidence", signal.confidence},
        {"pair", pair},
        {"rule_name", RULE_NAME},
        {"frame", {{"width", image.width}, {"height", image.height}, {"bytes", png.size()}}},
        {"candles",
         {{"rising_px", signal.rising_pixels},
          {"falling_px", signal.falling_pixels},
          {"from_column", signal.first_column}}}};
    // _keep runs only here, after decoding succeeded, so rejected uploads leave no file.
    return {200, std::move(body), PngFacts{image.width, image.height, png.size(), _keep(png)}};
}

std::string AnalysisService::_keep(const std::string &png)
{
    if (keep_uploads_.empty())
        return "";
    std::uint64_t number = 0;
    {
        // Only taking the number needs the lock. Each upload then writes its own file outside it,
        // so a slow disk does not hold up requests that need the shared maps.
        const std::lock_guard lock(mutex_);
        number = ++kept_;
    }
    const std::string path = keep_uploads_ + "/upload-" + std::to_string(number) + ".png";
    // Numbering starts at 1 for each service object, so trunc replaces a file of the same name
    // left by an earlier run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffered rest, so a write error that shows up only then still counts in
    // the check of `out` below.
    out.close();
    // A PNG that could not be kept is not named, so no reader takes a part for the whole.
    return out ? path : "";
}

AnalysisService::Reply AnalysisService::_heartbeat(const httplib::Request &req)
{
    const auto beat = json_object_body(req);
    if (!beat)
        return {400, error_body("expected a JSON object"), std::nullopt};
    const std::string account = string_member(*beat, "account_id");
    std::uint64_t count = 0;
    {
        const std::lock_guard lock(mutex_);
        // An account already known is counted even when the map is full; a new one then gets the
        // count 0. Otherwise operator[] starts a new account at 0 and the first heartbeat answers
        // 1.
        if (heartbeats_.size() < MAX_ACCOUNTS || heartbeats_.count(account))
            count = ++heartbeats_[account];
    }
    return {200,
            {{"ok", true},
             {"device_id", string_member(*beat, "device_id")},
             {"heartbeats", count},
             {"next_in_sec", 30}},
            std::nullopt};
}

AnalysisService::Reply AnalysisService::_registry_active(const httplib::Request &)
{
    return {200, active_registry(), std::nullopt};
}

AnalysisService::Reply AnalysisService::_registry_pairs(const httplib::Request &req)
{
    // Only an explicit "false" lists the pairs that cannot be traded.
    const bool tradeable_only = req.get_param_value("tradeable_only") != "false";
    return {200, pairs(tradeable_only), std::nullopt};
}

AnalysisService::Reply AnalysisService::_registry_rulebooks(const httplib::Request &req)
{
    // Absent and empty differ: without the parameter every rulebook is listed, while an empty
    // instrument matches none of them.
    std::optional<std::string> instrument;
    if (req.has_param("instrument"))
        instrument = req.get_param_value("instrument");
    return {200, rulebooks(instrument), std::nullopt};
}

AnalysisService::Reply AnalysisService::_risk_preset(const httplib::Request &req)
{
    const auto request = json_object_body(req);
    if (!request)
        return {400, error_body("expected a JSON object"), std::nullopt};
    const std::string account = string_member(*request, "account_id");
    const std::string preset = string_member(*request, "risk_preset");
    const auto lot = lot_size(preset);
    // An unknown preset returns before anything is stored, so presets_ holds only names that
    // lot_size accepts. The reply lists the accepted names.
    if (!lot) {
        Value body = error_body("unknown risk preset");
        body["presets"] = preset_names();
        return {400, std::move(body), std::nullopt};
    }
    {
        const std::lock_guard lock(mutex_);
        // A full map still lets a known account change its preset. The limit applies to this map
        // separately from the heartbeats, so an account can be remembered in one and not in the
        // other.
        if (presets_.size() < MAX_ACCOUNTS || presets_.count(account))
            presets_[account] = preset;
    }
    return {200,
            {{"account_id", account},
             {"risk_preset", preset},
             {"balance", DEMO_BALANCE},
             {"calculated_lot_size", *lot},
             {"plan_max_lot", PLAN_MAX_LOT}},
            std::nullopt};
}

AnalysisService::Reply AnalysisService::_account_status(const httplib::Request &req)
{
    const std::string account = req.get_param_value("account_id");
    std::string preset = "standard";
    std::uint64_t beats = 0;
    {
        const std::lock_guard lock(mutex_);
        // find() is used rather than operator[], so asking for an unknown account adds no entry.
        // Such an account reports the preset "standard" and 0 heartbeats.
        if (const auto it = presets_.find(account); it != presets_.end())
            preset = it->second;
        if (const auto it = heartbeats_.find(account); it != heartbeats_.end())
            beats = it->second;
    }
    return {200,
            {{"account_id", account},
             {"plan", "demo"},
             {"active", true},
             {"balance", DEMO_BALANCE},
             {"currency", "USD"},
             {"risk_preset", preset},
             {"plan_max_lot", PLAN_MAX_LOT},
             {"heartbeats", beats}},
            std::nullopt};
}

} // namespace tavro::service
