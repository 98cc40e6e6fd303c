// The service client against real loopback servers: what arrives on the wire, and what
// each kind of reply or failure becomes.
#include "api_client.h"

#include "test_api_client_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

using namespace tavro;
using tavro::test::header_values;
using tavro::test::LoopbackServer;

namespace {

using Call = std::function<void(TavroClient &)>;

// Every operation once, in a fixed order.
const std::vector<std::pair<std::string, Call>> &all_operations()
{
    static const std::vector<std::pair<std::string, Call>> ops{
        {"heartbeat", [](TavroClient &c) { c.heartbeat(); }},
        {"upload_screenshot",
         [](TavroClient &c) {
             c.upload_screenshot(std::vector<std::uint8_t>{1, 2, 3});
         }},
        {"send_frame", [](TavroClient &c) { c.send_frame(std::vector<std::uint8_t>{4}); }},
        {"get_registry_active", [](TavroClient &c) { c.get_registry_active(); }},
        {"list_pairs", [](TavroClient &c) { c.list_pairs(); }},
        {"list_rulebooks", [](TavroClient &c) { c.list_rulebooks("EURUSD"); }},
        {"set_risk_preset", [](TavroClient &c) { c.set_risk_preset("balanced"); }},
        {"get_account_status", [](TavroClient &c) { c.get_account_status(); }},
    };
    return ops;
}

// Bytes that would break a careless multipart writer: every byte value, line ends and
// something that looks like a boundary.
std::vector<std::uint8_t> awkward_png()
{
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 4096; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 7 % 256));
    }
    for (char c : std::string("\r\n--boundary\r\n\r\n--")) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    bytes.push_back(0);
    return bytes;
}

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string repeat(const std::string &unit, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += unit;
    }
    return s;
}

std::vector<std::pair<std::string, std::string>> sorted_fields(const Value &request)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (const Value &f : request.at("form").at("fields")) {
        fields.emplace_back(f.at(0).get<std::string>(), f.at(1).get<std::string>());
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

} // namespace

TEST(ClientConstruction, KeepsTrimmedFieldsAndBaseWithoutTrailingSlashes)
{
    TavroClient c("https://svc.example/api///", "  key \t", "\nacc ", " dev ");
    EXPECT_EQ(c.base(), "https://svc.example/api");
    EXPECT_EQ(c.api_key(), "key");
    EXPECT_EQ(c.account_id(), "acc");
    EXPECT_EQ(c.device_id(), "dev");
    EXPECT_EQ(TavroClient("///", "", "", "").base(), "");
    EXPECT_EQ(TavroClient(" http://h/ ", "", "", "").base(), " http://h/ ");
}

struct HeaderCase
{
    std::string key, account, device;
    std::string authorization, api_key, account_header, device_header;
};

TEST(ClientWire, EveryOperationSendsTheCommonHeaders)
{
    const std::vector<HeaderCase> cases{
        {"  s3cret-key \t", " acc-1 ", "\tdev-1 ", "Bearer s3cret-key", "s3cret-key", "acc-1",
         "dev-1"},
        {"", "", "", "Bearer ", "", "", ""},
        {"   ", " ", "", "Bearer ", "", "", ""},
    };
    LoopbackServer server;
    for (const HeaderCase &hc : cases) {
        const std::size_t seen = server.requests().size();
        TavroClient client(server.url(), hc.key, hc.account, hc.device);
        for (const auto &[name, call] : all_operations()) {
            call(client);
        }
        const std::vector<Value> requests = server.requests();
        ASSERT_EQ(requests.size(), seen + all_operations().size());
        for (std::size_t i = 0; i < all_operations().size(); ++i) {
            SCOPED_TRACE(all_operations()[i].first + " with key \"" + hc.key + "\"");
            const Value &r = requests[seen + i];
            using Strings = std::vector<std::string>;
            EXPECT_EQ(header_values(r, "Authorization"), Strings{hc.authorization});
            EXPECT_EQ(header_values(r, "X-API-Key"), Strings{hc.api_key});
            EXPECT_EQ(header_values(r, "X-Account-Id"), Strings{hc.account_header});
            EXPECT_EQ(header_values(r, "X-Device-Id"), Strings{hc.device_header});
            EXPECT_EQ(header_values(r, "X-Platform"), Strings{"windows"});
            EXPECT_EQ(header_values(r, "X-Client-Version"), Strings{"1.46.0"});
            EXPECT_EQ(header_values(r, "User-Agent"), Strings{"TavroCapture-Win/1.46.0"});
            EXPECT_TRUE(header_values(r, "Expect").empty());
        }
    }
}

TEST(ClientWire, HeartbeatPostsOrderedJsonWithFractionalTime)
{
    LoopbackServer server;
    TavroClient client(server.url("/base"), "k", "", " dev-7 ");
    const double before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const HeartbeatReply reply = client.heartbeat();
    EXPECT_EQ(reply.status, 200);

    const Value r = server.only_request();
    EXPECT_EQ(r.at("method"), "POST");
    EXPECT_EQ(r.at("raw_path"), "/base/api/devices/heartbeat");
    EXPECT_EQ(header_values(r, "Content-Type"), std::vector<std::string>{"application/json"});
    const std::optional<Value> body = parse_json(r.at("body").get<std::string>());
    ASSERT_TRUE(body && body->is_object());
    std::vector<std::string> names;
    for (const auto &item : body->items()) {
        names.push_back(item.key());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"device_id", "account_id", "platform",
                                               "client_version", "ts"}));
    EXPECT_EQ(body->at("device_id"), "dev-7");
    EXPECT_EQ(body->at("account_id"), "");
    EXPECT_EQ(body->at("platform"), "windows");
    EXPECT_EQ(body->at("client_version"), "1.46.0");
    ASSERT_TRUE(body->at("ts").is_number_float());
    const double ts = body->at("ts").get<double>();
    EXPECT_NE(ts, std::floor(ts)) << "the fraction of a second is kept";
    EXPECT_GE(ts, std::floor(before));
    EXPECT_LT(ts, before + 60);
}

struct UploadCase
{
    std::string name;
    std::string account;
    Value meta;
    // Expected text fields; "<now>" stands for a time stamp taken during the call.
    std::vector<std::pair<std::string, std::string>> fields;
};

TEST(ClientWire, UploadSendsImagePartAndTextFields)
{
    const std::vector<UploadCase> cases{
        {"no meta, empty account",
         "",
         Value(),
         {{"account_id", ""},
          {"captured_at_ms", "<now>"},
          {"client_version", "1.46.0"},
          {"device_id", "dev-1"},
          {"platform", "windows"}}},
        {"empty meta",
         " acc-2 ",
         Value::object(),
         {{"account_id", "acc-2"},
          {"captured_at_ms", "<now>"},
          {"client_version", "1.46.0"},
          {"device_id", "dev-1"},
          {"platform", "windows"}}},
        {"meta replacing and adding",
         "acc-3",
         Value::parse(R"({"captured_at_ms": 123, "flag": true, "nothing": null,
                          "note": "plain text", "ratio": 2.0, "pair": {"a": "x'y"},
                          "platform": "linux", "list": [1, "b"]})"),
         {{"account_id", "acc-3"},
          {"captured_at_ms", "123"},
          {"client_version", "1.46.0"},
          {"device_id", "dev-1"},
          {"flag", "True"},
          {"list", "[1, 'b']"},
          {"note", "plain text"},
          {"nothing", "None"},
          {"pair", "{'a': \"x'y\"}"},
          {"platform", "linux"},
          {"ratio", "2.0"}}},
    };
    const std::vector<std::uint8_t> png = awkward_png();
    LoopbackServer server;
    for (const UploadCase &uc : cases) {
        SCOPED_TRACE(uc.name);
        const std::size_t seen = server.requests().size();
        TavroClient client(server.url(), "k", uc.account, "dev-1");
        const long long before = now_ms();
        const Envelope e = client.upload_screenshot(png, uc.meta);
        const long long after = now_ms();
        EXPECT_EQ(e.http, 200);

        const Value r = server.only_request(seen);
        EXPECT_EQ(r.at("method"), "POST");
        EXPECT_EQ(r.at("raw_path"), "/tavro/analyze");
        const std::string content_type = header_values(r, "Content-Type").at(0);
        EXPECT_EQ(content_type.rfind("multipart/form-data; boundary=", 0), 0u) << content_type;

        const Value &files = r.at("form").at("files");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0][0], "image");
        EXPECT_EQ(files[0][1], "chart.png");
        EXPECT_EQ(files[0][2], "image/png");
        EXPECT_EQ(tavro::test::base64_decode(files[0][3].get<std::string>()),
                  std::string(png.begin(), png.end()));

        std::vector<std::pair<std::string, std::string>> fields = sorted_fields(r);
        for (auto &[name, value] : fields) {
            if (name == "captured_at_ms" && uc.meta.is_null()) {
                ASSERT_FALSE(value.empty());
                EXPECT_TRUE(std::all_of(value.begin(), value.end(), ::isdigit)) << value;
                const long long stamp = std::stoll(value);
                EXPECT_GE(stamp, before);
                EXPECT_LE(stamp, after);
            }
            if (name == "captured_at_ms" && value != "123") {
                value = "<now>";
            }
        }
        EXPECT_EQ(fields, uc.fields);
    }
}

// libcurl reads the image from the caller's bytes in turns of its send buffer: a frame
// of a large screen takes many, and each upload starts from its first byte again.
TEST(ClientWire, FrameSizedImagesArriveWholeUploadAfterUpload)
{
    LoopbackServer server;
    TavroClient client(server.url(), "k", "acc", "dev");
    for (const std::size_t size : {std::size_t{3} << 20, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> png = awkward_png();
        for (std::size_t i = png.size(); i < size; ++i) {
            png.push_back(static_cast<std::uint8_t>(i * 131 / 7));
        }
        const std::size_t seen = server.requests().size();
        EXPECT_EQ(client.upload_screenshot(png).http, 200);
        const Value request = server.only_request(seen);
        const Value &files = request.at("form").at("files");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(tavro::test::base64_decode(files[0][3].get<std::string>()) ==
                    std::string(png.begin(), png.end()));
    }
}

// A kept connection that the server closes once an upload is sent, without a reply: libcurl
// sends the request again on a new connection, reading the image from its first byte again.
TEST(ClientWire, AnUploadCutOffOnAKeptConnectionArrivesWholeWhenSentAgain)
{
    LoopbackServer server;
    TavroClient client(server.url("/r/dropupload"), "k", "acc", "dev");
    ASSERT_EQ(client.heartbeat().status, 200);
    std::vector<std::uint8_t> png = awkward_png();
    for (std::size_t i = png.size(); i < (std::size_t{3} << 20); ++i) {
        png.push_back(static_cast<std::uint8_t>(i * 131 / 7));
    }
    const std::size_t seen = server.requests().size();
    const Envelope upload = client.upload_screenshot(png);
    EXPECT_EQ(upload.http, 200) << upload.body.dump();
    const Value request = server.only_request(seen);
    const Value &files = request.at("form").at("files");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(tavro::test::base64_decode(files[0][3].get<std::string>()) ==
                std::string(png.begin(), png.end()));
}

struct QueryCase
{
    std::string name;
    std::string account;
    Call call;
    std::string raw_path;
    Value query; // null: no query at all
};

TEST(ClientWire, RegistryAndAccountQueries)
{
    const std::vector<QueryCase> cases{
        {"active", "a", [](TavroClient &c) { c.get_registry_active(); }, "/api/registry/active",
         Value()},
        {"pairs default", "a", [](TavroClient &c) { c.list_pairs(); },
         "/api/registry/pairs?tradeable_only=true", Value::parse(R"([["tradeable_only","true"]])")},
        {"pairs false", "a", [](TavroClient &c) { c.list_pairs(false); },
         "/api/registry/pairs?tradeable_only=false",
         Value::parse(R"([["tradeable_only","false"]])")},
        {"rulebooks absent", "a", [](TavroClient &c) { c.list_rulebooks(); },
         "/api/registry/rulebooks", Value()},
        {"rulebooks empty", "a", [](TavroClient &c) { c.list_rulebooks(""); },
         "/api/registry/rulebooks", Value()},
        {"rulebooks encoded", "a", [](TavroClient &c) { c.list_rulebooks("EUR/USD x"); },
         "/api/registry/rulebooks?instrument=EUR%2FUSD%20x",
         Value::parse(R"([["instrument","EUR/USD x"]])")},
        {"rulebooks blanks kept", "a", [](TavroClient &c) { c.list_rulebooks("  "); },
         "/api/registry/rulebooks?instrument=%20%20", Value::parse(R"([["instrument","  "]])")},
        {"status", " acc 1&2 ", [](TavroClient &c) { c.get_account_status(); },
         "/api/account/status?account_id=acc%201%262",
         Value::parse(R"([["account_id","acc 1&2"]])")},
        {"status empty account", "", [](TavroClient &c) { c.get_account_status(); },
         "/api/account/status?account_id=", Value::parse(R"([["account_id",""]])")},
    };
    LoopbackServer server;
    for (const QueryCase &qc : cases) {
        SCOPED_TRACE(qc.name);
        const std::size_t seen = server.requests().size();
        TavroClient client(server.url(), "k", qc.account, "d");
        qc.call(client);
        const Value r = server.only_request(seen);
        EXPECT_EQ(r.at("method"), "GET");
        EXPECT_EQ(r.at("raw_path"), qc.raw_path);
        EXPECT_EQ(r.at("query"), qc.query);
        EXPECT_EQ(r.at("body"), "");
    }
}

TEST(ClientWire, RiskPresetPostsAccountAndPresetUnchanged)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {" acc-9 ", " Aggressive "}, {"", ""}, {"acc", "\u00e9lev\u00e9 \"x\""}};
    LoopbackServer server;
    for (const auto &[account, preset] : cases) {
        SCOPED_TRACE(preset);
        const std::size_t seen = server.requests().size();
        TavroClient client(server.url(), "k", account, "d");
        EXPECT_EQ(client.set_risk_preset(preset).http, 200);
        const Value r = server.only_request(seen);
        EXPECT_EQ(r.at("method"), "POST");
        EXPECT_EQ(r.at("raw_path"), "/api/account/risk_preset");
        EXPECT_EQ(header_values(r, "Content-Type"), std::vector<std::string>{"application/json"});
        const std::optional<Value> body = parse_json(r.at("body").get<std::string>());
        ASSERT_TRUE(body);
        Value expected = Value::object();
        expected["account_id"] = trim(account);
        expected["risk_preset"] = preset;
        EXPECT_EQ(body->dump(), expected.dump()) << "members and their order";
    }
}

TEST(ClientWire, BaseUrlPathAndTrailingSlashes)
{
    LoopbackServer server;
    const std::vector<std::pair<std::string, std::string>> cases{
        {server.url("/"), "/api/registry/active"},
        {server.url("///"), "/api/registry/active"},
        {server.url("/svc/v1"), "/svc/v1/api/registry/active"},
        {server.url("/svc/v1//"), "/svc/v1/api/registry/active"},
    };
    for (const auto &[base, path] : cases) {
        TavroClient client(base, "k", "a", "d");
        EXPECT_EQ(client.get_registry_active().http, 200) << base;
    }
    const std::vector<Value> requests = server.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].at("raw_path"), cases[i].second) << cases[i].first;
    }
}

// Proxies come from the environment, as libcurl takes them by default.
TEST(ClientWire, ProxyFromEnvironmentIsUsed)
{
    LoopbackServer proxy;
    test::set_variable("http_proxy", proxy.url());
    TavroClient client("http://service.example/base/", "k", "a", "d");
    const Envelope e = client.get_registry_active();
    test::remove_variable("http_proxy");
    EXPECT_EQ(e.http, 200);
    const Value r = proxy.only_request();
    EXPECT_EQ(r.at("raw_path"), "http://service.example/base/api/registry/active");
    EXPECT_EQ(header_values(r, "X-API-Key"), std::vector<std::string>{"k"});
}

struct EnvelopeCase
{
    std::string mode;
    bool upload;
    int http;
    Value body;
};

TEST(ClientReplies, EnvelopeForEachKindOfReply)
{
    const std::string page = "<html><body>" + repeat("\u20ac", 1000) + "</body></html>";
    const std::vector<EnvelopeCase> cases{
        {"object", false, 200,
         Value::parse(R"({"signal": "BUY", "confidence": 0.75, "nested": {"a": [1, 2]}})")},
        {"object", true, 200,
         Value::parse(R"({"signal": "BUY", "confidence": 0.75, "nested": {"a": [1, 2]}})")},
        {"array", false, 200, Value::parse(R"([1, "two", null, true])")},
        {"string", true, 200, "just text"},
        {"number", false, 200, 3.5},
        {"null", true, 200, nullptr},
        {"empty", false, 200, {{"raw", ""}}},
        {"empty", true, 200, {{"raw", ""}}},
        {"unauthorized", true, 401, {{"detail", "invalid key"}}},
        {"unauthorized", false, 401, {{"detail", "invalid key"}}},
        // Cuts count code points: each euro sign is three bytes.
        {"html502", true, 502, {{"raw", cut_code_points(page, 800)}}},
        {"html502", false, 502, {{"raw", cut_code_points(page, 500)}}},
        {"badutf8", false, 200, {{"raw", "ab\uFFFDcd"}}},
        {"deep", false, 200, {{"raw", std::string(500, '[')}}},
        {"redirect", false, 302, {{"raw", "moved elsewhere"}}},
        {"redirect", true, 302, {{"raw", "moved elsewhere"}}},
    };
    ASSERT_EQ(count_code_points(cut_code_points(page, 800)), 800u);
    LoopbackServer server;
    for (const EnvelopeCase &ec : cases) {
        SCOPED_TRACE(ec.mode + (ec.upload ? " upload" : " registry"));
        const std::size_t seen = server.requests().size();
        TavroClient client(server.url("/r/" + ec.mode), "k", "a", "d");
        const Envelope e =
            ec.upload ? client.upload_screenshot(awkward_png()) : client.get_registry_active();
        EXPECT_EQ(e.http, ec.http);
        EXPECT_EQ(e.body, ec.body);
        EXPECT_EQ(e.body.dump(), ec.body.dump()) << "members in the reply's order";
        // Redirects are not followed: nothing else reaches the server.
        const Value r = server.only_request(seen);
        EXPECT_EQ(r.at("path"),
                  "/r/" + ec.mode + (ec.upload ? "/tavro/analyze" : "/api/registry/active"));
    }
}

TEST(ClientReplies, HeartbeatReplyIsTextCutAt500)
{
    const std::string page = "<html><body>" + repeat("\u20ac", 1000) + "</body></html>";
    const std::string long_json = "{\"msg\": \"" + repeat("\u0436", 600) + "\"}";
    const std::vector<std::tuple<std::string, int, std::string>> cases{
        {"object", 200, R"({"signal": "BUY", "confidence": 0.75, "nested": {"a": [1, 2]}})"},
        {"longtext", 200, cut_code_points(long_json, 500)},
        {"html502", 502, cut_code_points(page, 500)},
        {"unauthorized", 401, R"({"detail": "invalid key"})"},
        {"empty", 200, ""},
        {"badutf8", 200, "ab\uFFFDcd"},
        {"redirect", 302, "moved elsewhere"},
    };
    LoopbackServer server;
    for (const auto &[mode, status, text] : cases) {
        SCOPED_TRACE(mode);
        TavroClient client(server.url("/r/" + mode), "k", "a", "d");
        const HeartbeatReply reply = client.heartbeat();
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.body, text);
    }
}

struct NoReplyCase
{
    std::string name;
    std::string base;
    std::string key, account, device;
    bool reaches_server;
    std::string error_holds;
};

// Every operation on a client that can get no reply: http 0 with a description, and,
// where the server must not be reached, nothing arrives there.
TEST(ClientFailures, NoReplyGivesZeroAndADescription)
{
    LoopbackServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<NoReplyCase> cases{
        {"refused port", "http://127.0.0.1:" + std::to_string(test::unused_port()), "k", "a", "d",
         false, ""},
        {"only slashes", "////", "k", "a", "d", false, ""},
        {"no scheme", host, "k", "a", "d", false, "http"},
        {"ftp scheme", "ftp://" + host, "k", "a", "d", false, "http"},
        {"file scheme", "file:///etc", "k", "a", "d", false, "http"},
        {"gopher scheme", "gopher://" + host, "k", "a", "d", false, "http"},
        {"blank before scheme", " " + server.url(), "k", "a", "d", false, "http"},
        {"line break in key", server.url(), "abc\r\nX-Evil: 1", "a", "d", false, "line break"},
        {"line feed in account", server.url(), "k", "a\nb", "d", false, "line break"},
        {"NUL in device id", server.url(), "k", "a", std::string("d\0e", 3), false, "NUL"},
        {"unresolvable host", "http://no-such-host.invalid", "k", "a", "d", false, ""},
        {"oversized reply with length", server.url("/r/huge"), "k", "a", "d", true, "larger than"},
        {"oversized reply streamed", server.url("/r/hugestream"), "k", "a", "d", true,
         "larger than"},
    };
    for (const NoReplyCase &nc : cases) {
        SCOPED_TRACE(nc.name);
        const std::size_t seen = server.requests().size();
        TavroClient client(nc.base, nc.key, nc.account, nc.device);
        std::vector<Envelope> envelopes{
            client.upload_screenshot(awkward_png(), Value::object({{"x", 1}})),
            client.get_registry_active(),
            client.list_pairs(),
            client.list_rulebooks("EUR/USD"),
            client.set_risk_preset("balanced"),
            client.get_account_status(),
        };
        for (const Envelope &e : envelopes) {
            EXPECT_EQ(e.http, 0);
            ASSERT_TRUE(e.body.is_object());
            ASSERT_EQ(e.body.size(), 1u);
            ASSERT_TRUE(e.body.contains("error")) << e.body.dump();
            const std::string error = e.body.at("error").get<std::string>();
            EXPECT_FALSE(error.empty());
            EXPECT_NE(error.find(nc.error_holds), std::string::npos) << error;
        }
        const HeartbeatReply beat = client.heartbeat();
        EXPECT_EQ(beat.status, 0);
        EXPECT_FALSE(beat.body.empty());
        EXPECT_NE(beat.body.find(nc.error_holds), std::string::npos) << beat.body;
        if (!nc.reaches_server) {
            EXPECT_EQ(server.requests().size(), seen) << "nothing may be sent";
        }
    }
}

TEST(ClientFailures, ElapsedTimeOutIsNoReply)
{
    LoopbackServer server;
    ClientOptions shortened;
    shortened.heartbeat_timeout = std::chrono::milliseconds(1000);
    shortened.upload_timeout = std::chrono::milliseconds(1000);
    shortened.registry_timeout = std::chrono::milliseconds(1000);
    TavroClient client(server.url("/r/slow"), "k", "a", "d", shortened);
    // Side by side, so the whole test waits about one time-out.
    Envelope upload, registry;
    HeartbeatReply beat;
    std::thread t1([&] { upload = client.upload_screenshot(awkward_png()); });
    std::thread t2([&] { registry = client.get_registry_active(); });
    beat = client.heartbeat();
    t1.join();
    t2.join();
    for (const Envelope *e : {&upload, &registry}) {
        EXPECT_EQ(e->http, 0);
        ASSERT_TRUE(e->body.contains("error")) << e->body.dump();
        EXPECT_FALSE(e->body.at("error").get<std::string>().empty());
    }
    EXPECT_EQ(beat.status, 0);
    EXPECT_FALSE(beat.body.empty());
}

TEST(ClientTls, CertificateAndHostNameAreVerified)
{
    test::TestPki pki;
    ASSERT_NO_FATAL_FAILURE(pki.make());
    LoopbackServer good(pki.path("good.pem"), pki.path("good.key"));
    LoopbackServer other(pki.path("other.pem"), pki.path("other.key"));

    struct TlsCase
    {
        std::string name;
        const LoopbackServer &server;
        std::string ca_file;
        int http;
    };
    const std::vector<TlsCase> cases{
        {"unknown CA", good, "", 0},
        {"trusted CA", good, pki.path("ca.pem"), 200},
        {"trusted CA, wrong host name", other, pki.path("ca.pem"), 0},
    };
    for (const TlsCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        ClientOptions options;
        options.ca_file = tc.ca_file;
        TavroClient client(tc.server.url("", "https"), "k", "a", "d", options);
        const Envelope e = client.get_registry_active();
        EXPECT_EQ(e.http, tc.http);
        if (tc.http == 0) {
            EXPECT_TRUE(e.body.contains("error")) << e.body.dump();
        } else {
            EXPECT_EQ(e.body, Value::parse(R"({"ok": true, "path": "/api/registry/active"})"));
        }
        EXPECT_EQ(client.heartbeat().status, tc.http);
    }
    // Only the trusted exchange carried a request; the others ended in the handshake.
    EXPECT_EQ(good.requests().size(), 2u);
    EXPECT_EQ(other.requests().size(), 0u);
}
