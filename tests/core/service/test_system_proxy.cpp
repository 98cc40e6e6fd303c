// The way to the service: the proxy rules, the proxy from the environment, and on Windows
// the user's Internet Settings (manual proxy, bypass list, proxy script), against a proxy
// of our own on loopback. The service's host name resolves nowhere but in that proxy, so a
// reply from it proves the request went through the proxy.
#include "api_client.h"
#include "proxy_rules.h"

#include "proxy_servers.h"
#include "test_api_client_server.h"

#ifdef _WIN32
#include "user_proxy_settings.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace tavro;
using tavro::test::header_values;
using tavro::test::LoopbackServer;
using tavro::test::PROXIED_HOST;
using tavro::test::TestPki;
using tavro::test::TestProxy;

namespace {

const char *const PROXY_VARIABLES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// No proxy variable of the machine's reaches a test, and none of a test's the next one.
class ProxyTest : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const char *name : PROXY_VARIABLES) {
            test::remove_variable(name);
        }
    }
};

// The service's URL under the name only the proxy resolves.
std::string proxied_url(const LoopbackServer &service, const std::string &scheme = "http")
{
    return scheme + "://" + PROXIED_HOST + ":" + std::to_string(service.port());
}

std::string error_of(const Envelope &e)
{
    return e.body.contains("error") ? e.body.at("error").get<std::string>() : e.body.dump();
}

ProxyEnvironment environment(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const char *name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

} // namespace

TEST(ProxyRules, UrlParts)
{
    struct Case
    {
        std::string url, scheme, host, port;
    };
    const Case cases[] = {
        {"https://Service.Example/base", "https", "service.example", "443"},
        {"http://tavro-analysis.test:5000/api", "http", "tavro-analysis.test", "5000"},
        {"HTTP://user:pw@host:81?x", "http", "host", "81"},
        {"https://[::1]:8443/", "https", "::1", "8443"},
        {"no scheme", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const UrlParts parts = url_parts(c.url);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
    }
    EXPECT_TRUE(is_loopback("127.0.0.1"));
    EXPECT_TRUE(is_loopback("127.8.9.1"));
    EXPECT_TRUE(is_loopback("localhost"));
    EXPECT_TRUE(is_loopback("::1"));
    EXPECT_FALSE(is_loopback("128.0.0.1"));
    EXPECT_FALSE(is_loopback("localhost.example"));
}

TEST(ProxyRules, ProxyListPerScheme)
{
    struct Case
    {
        std::string list, scheme;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {"127.0.0.1:3128", "https", "127.0.0.1:3128"},
        {"http://proxy.example:8080/", "http", "proxy.example:8080"},
        {"http=a.example:1;https=b.example:2", "https", "b.example:2"},
        {"http=a.example:1;https=b.example:2", "http", "a.example:1"},
        {"HTTP=a.example:1", "https", std::nullopt},
        {"socks=s.example:1080", "http", std::nullopt},
        {"a.example:1; b.example:2", "http", "a.example:1"},
        {"", "http", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list + " for " + c.scheme);
        EXPECT_EQ(proxy_for_scheme(c.list, c.scheme), c.proxy);
    }
}

TEST(ProxyRules, BypassList)
{
    struct Case
    {
        std::string list, host, port;
        bool bypassed;
    };
    const Case cases[] = {
        {"<local>", "tavro-analysis", "443", true},
        {"<local>", "tavro-analysis.test", "443", false},
        {"*.test", "tavro-analysis.test", "443", true},
        {"*.TEST", "Tavro-Analysis.test", "443", true},
        {"*.example; <local>", "tavro-analysis.test", "443", false},
        {"intranet;tavro-*.test", "tavro-analysis.test", "80", true},
        {"tavro-analysis.test:8443", "tavro-analysis.test", "443", false},
        {"tavro-analysis.test:8443", "tavro-analysis.test", "8443", true},
        {"http://*.test", "tavro-analysis.test", "80", true},
        {"10.*", "10.1.2.3", "80", true},
        {"", "tavro-analysis", "80", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("\"" + c.list + "\" for " + c.host + ":" + c.port);
        EXPECT_EQ(bypassed(c.list, c.host, c.port), c.bypassed);
    }
}

TEST(ProxyRules, EnvironmentAsLibcurlReadsIt)
{
    struct Case
    {
        std::string name, url;
        std::map<std::string, std::string> env;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {"nothing set", "https://s.example", {}, std::nullopt},
        {"https",
         "https://s.example",
         {{"https_proxy", "http://p.example:3128/"}},
         "p.example:3128"},
        {"credentials never told",
         "https://s.example",
         {{"https_proxy", "http://trader:secret@p.example:3128"}},
         "p.example:3128"},
        {"upper-case https", "https://s.example", {{"HTTPS_PROXY", "p.example:1"}}, "p.example:1"},
        {"http's variable not for https",
         "https://s.example",
         {{"http_proxy", "p:1"}},
         std::nullopt},
        {"http", "http://s.example", {{"http_proxy", "p.example:2"}}, "p.example:2"},
        {"all", "http://s.example", {{"ALL_PROXY", "p.example:3"}}, "p.example:3"},
        {"empty variable", "http://s.example", {{"http_proxy", " "}}, std::nullopt},
        {"no_proxy names the host",
         "https://s.example",
         {{"https_proxy", "p:1"}, {"no_proxy", "other.example, s.example"}},
         ""},
        {"no_proxy names its domain",
         "https://api.s.example",
         {{"https_proxy", "p:1"}, {"NO_PROXY", ".s.example"}},
         ""},
        {"no_proxy star", "http://s.example", {{"no_proxy", "*"}}, ""},
        {"no_proxy names another host",
         "https://s.example",
         {{"https_proxy", "p:1"}, {"no_proxy", "xs.example"}},
         "p:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(environment_proxy(c.url, environment(c.env)), c.proxy);
    }
}

// The environment's proxy, as libcurl takes it (and on Windows before the user's settings):
// https through CONNECT with TLS verified against the service itself, http in the absolute
// form.
TEST_F(ProxyTest, EnvironmentProxyCarriesBothSchemes)
{
    TestPki pki;
    ASSERT_NO_FATAL_FAILURE(pki.make());
    LoopbackServer service(pki.path("proxied.pem"), pki.path("proxied.key"));
    LoopbackServer wrong_name(pki.path("good.pem"), pki.path("good.key"));
    LoopbackServer plain;
    TestProxy proxy;
    test::set_variable("https_proxy", "http://" + proxy.address());
    test::set_variable("http_proxy", proxy.address());
    ClientOptions options;
    options.ca_file = pki.path("ca.pem");

    TavroClient secure(proxied_url(service, "https"), "k", "a", "d", options);
    const Envelope e = secure.get_registry_active();
    EXPECT_EQ(e.http, 200) << e.body.dump();
    EXPECT_EQ(secure.heartbeat().status, 200);
    ASSERT_TRUE(service.wait_for_requests(2));
    EXPECT_EQ(
        header_values(service.requests()[0], "Host"),
        std::vector<std::string>{std::string(PROXIED_HOST) + ":" + std::to_string(service.port())});

    // A certificate for another name is refused through the tunnel as it is without one.
    TavroClient misnamed(proxied_url(wrong_name, "https"), "k", "a", "d", options);
    EXPECT_EQ(misnamed.get_registry_active().http, 0);
    EXPECT_TRUE(wrong_name.requests().empty());

    TavroClient open(proxied_url(plain), "k", "a", "d");
    EXPECT_EQ(open.get_registry_active().http, 200);

    // The heartbeat went through the tunnel the first request opened.
    const std::string tunnel = std::string(PROXIED_HOST) + ":";
    EXPECT_EQ(proxy.targets(),
              (std::vector<std::string>{
                  "CONNECT " + tunnel + std::to_string(service.port()),
                  "CONNECT " + tunnel + std::to_string(wrong_name.port()),
                  "GET http://" + tunnel + std::to_string(plain.port()) + "/api/registry/active",
              }));
}

// A proxy's refusal is no reply from the service, and says which proxy refused and why.
TEST_F(ProxyTest, ProxyRefusalIsAFailureNamingTheProxy)
{
    LoopbackServer service;
    struct Case
    {
        std::string name;
        int refuse;
        std::string scheme;
        std::string description; // after "the proxy 127.0.0.1:P "
    };
    const Case cases[] = {
        {"credentials, tunnel", 407, "https", "asks for credentials (407)"},
        {"credentials, absolute form", 407, "http", "asks for credentials (407)"},
        {"bad gateway, tunnel", 502, "https",
         "did not connect to " + std::string(PROXIED_HOST) + ":" + std::to_string(service.port()) +
             " (502)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestProxy proxy(c.refuse);
        test::set_variable(c.scheme + "_proxy", proxy.address());
        TavroClient client(proxied_url(service, c.scheme), "k", "a", "d");
        const Envelope e = client.get_registry_active();
        test::remove_variable(c.scheme + "_proxy");
        EXPECT_EQ(e.http, 0);
        EXPECT_EQ(error_of(e), "the proxy " + proxy.address() + " " + c.description);
        EXPECT_EQ(proxy.requests().size(), 1u);
    }
    EXPECT_TRUE(service.requests().empty());
}

// A proxy that cannot be reached is named in the description.
TEST_F(ProxyTest, UnreachableProxyIsNamed)
{
    const std::string dead = "127.0.0.1:" + std::to_string(test::unused_port());
    test::set_variable("https_proxy", dead);
    TavroClient client("https://tavro-analysis.test", "k", "a", "d");
    const Envelope e = client.get_registry_active();
    EXPECT_EQ(e.http, 0);
    EXPECT_EQ(error_of(e).rfind("through the proxy " + dead + ": ", 0), 0u) << error_of(e);
}

// A proxy variable that libcurl cannot use is quoted whole in libcurl's own failure text,
// credentials and all; the window shows that text in the registry line.
TEST_F(ProxyTest, UnusableProxyVariableKeepsItsCredentials)
{
    const std::string port = std::to_string(test::unused_port());
    const std::string variables[] = {
        "htp://trader:s3cret@127.0.0.1:" + port,   // a scheme libcurl does not know
        "http://trader:s3c ret@127.0.0.1:" + port, // a blank in the password
        "http://trader:s3cret@[127.0.0.1:" + port, // a bracket left open
    };
    for (const std::string &variable : variables) {
        SCOPED_TRACE(variable);
        test::set_variable("https_proxy", variable);
        TavroClient client("https://tavro-analysis.test", "k", "a", "d");
        const std::string description = error_of(client.get_registry_active());
        const std::string beat = client.heartbeat().body;
        EXPECT_NE(description, "");
        for (const std::string &text : {description, beat}) {
            EXPECT_EQ(text.find("s3c"), std::string::npos) << text;
            EXPECT_EQ(text.find("trader"), std::string::npos) << text;
        }
    }
}

#ifdef _WIN32

using tavro::test::ProxyScriptServer;
using tavro::test::UserProxy;
using tavro::test::UserProxySettings;

// The user's Internet Settings when no proxy variable is set: which requests reach the
// proxy, which go direct (and then fail to find the host, which only the proxy knows).
TEST_F(ProxyTest, UserSettingsChooseTheProxy)
{
    LoopbackServer service;
    TestProxy proxy;
    ProxyScriptServer script(proxy.port());
    const std::string through = "GET http://" + std::string(PROXIED_HOST) + ":" +
                                std::to_string(service.port()) + "/api/registry/active";
    struct Case
    {
        std::string name;
        UserProxy settings;
        std::string url;
        bool via_proxy;
        int http;
    };
    const std::string dotless = "http://tavro-analysis:" + std::to_string(service.port());
    const Case cases[] = {
        {"manual proxy", {false, proxy.address(), "", ""}, proxied_url(service), true, 200},
        {"manual proxy for http only, https request",
         {false, "http=" + proxy.address(), "", ""},
         proxied_url(service, "https"),
         false,
         0},
        {"bypass list names the host",
         {false, proxy.address(), "*.example;*.test", ""},
         proxied_url(service),
         false,
         0},
        {"<local> keeps a dotted host on the proxy",
         {false, proxy.address(), "<local>", ""},
         proxied_url(service),
         true,
         200},
        {"<local> bypasses a name without a dot",
         {false, proxy.address(), "<local>", ""},
         dotless,
         false,
         0},
        {"loopback never through a proxy",
         {false, proxy.address(), "", ""},
         service.url(),
         false,
         200},
        {"proxy script", {false, "", "", script.url()}, proxied_url(service), true, 200},
        {"proxy script sends loopback direct",
         {false, "", "", script.url()},
         service.url(),
         false,
         200},
        {"no proxy at all", {false, "", "", ""}, proxied_url(service), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UserProxySettings user(c.settings);
        const std::size_t seen = proxy.requests().size();
        TavroClient client(c.url, "k", "a", "d");
        const Envelope e = client.get_registry_active();
        EXPECT_EQ(e.http, c.http) << e.body.dump();
        const std::vector<std::string> targets = proxy.targets();
        EXPECT_EQ(targets.size(), seen + (c.via_proxy ? 1 : 0));
        if (c.via_proxy && targets.size() > seen) {
            EXPECT_EQ(targets.back(), through);
        }
    }
}

// The variables win over the user's settings, as they always did.
TEST_F(ProxyTest, EnvironmentBeforeUserSettings)
{
    LoopbackServer service;
    TestProxy proxy;
    const UserProxySettings user(
        {false, "127.0.0.1:" + std::to_string(test::unused_port()), "", ""});
    test::set_variable("http_proxy", proxy.address());
    TavroClient through_variable(proxied_url(service), "k", "a", "d");
    EXPECT_EQ(through_variable.get_registry_active().http, 200);
    test::set_variable("no_proxy", std::string(PROXIED_HOST) + ",127.0.0.1");
    TavroClient excluded(proxied_url(service), "k", "a", "d");
    EXPECT_EQ(excluded.get_registry_active().http, 0);
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// The user's proxy asking for credentials: the description says so and names it.
TEST_F(ProxyTest, UserProxyAskingForCredentials)
{
    LoopbackServer service;
    TestProxy proxy(407);
    const UserProxySettings user({false, proxy.address(), "<local>", ""});
    TavroClient client(proxied_url(service, "https"), "k", "a", "d");
    const Envelope e = client.get_registry_active();
    EXPECT_EQ(e.http, 0);
    EXPECT_EQ(error_of(e), "the proxy " + proxy.address() + " asks for credentials (407)");
}

// A proxy script that never answers holds the first request for the wait and no longer,
// once per client however many threads ask at once; the client then goes direct and says
// so once.
TEST_F(ProxyTest, SilentProxyScriptIsWaitedForOnce)
{
    LoopbackServer service;
    const int silent = test::open_silent_port();
    ASSERT_NE(silent, 0);
    const std::string script = "http://127.0.0.1:" + std::to_string(silent) + "/proxy.pac";
    const UserProxySettings user({false, "", "", script});
    std::atomic<int> notes{0};
    std::string note;
    ClientOptions options;
    options.proxy_wait = std::chrono::milliseconds(2000);
    options.on_proxy_note = [&](const std::string &text) {
        note = text;
        ++notes;
    };
    TavroClient client(proxied_url(service), "k", "a", "d", options);

    const auto started = std::chrono::steady_clock::now();
    int beat_status = -1;
    std::thread beat([&] { beat_status = client.heartbeat().status; });
    const Envelope e = client.upload_screenshot(std::vector<std::uint8_t>{1});
    beat.join();
    const auto first = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(e.http, 0);
    EXPECT_EQ(beat_status, 0);
    EXPECT_GE(first, std::chrono::milliseconds(1900));
    EXPECT_LT(first, std::chrono::seconds(20));

    // The answer is kept: the next request does not wait again.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(client.get_registry_active().http, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(1900));
    EXPECT_EQ(notes.load(), 1);
    EXPECT_EQ(note, "The proxy script " + script +
                        " did not answer within 2 seconds; connecting without it.");
}

// Automatic detection ticked on a network without a proxy script: direct, within the wait.
TEST_F(ProxyTest, AutomaticDetectionFindingNothingGoesDirect)
{
    LoopbackServer service;
    const UserProxySettings user({true, "", "", ""});
    ClientOptions options;
    options.proxy_wait = std::chrono::milliseconds(2000);
    TavroClient client(proxied_url(service), "k", "a", "d", options);
    const auto started = std::chrono::steady_clock::now();
    const Envelope e = client.get_registry_active();
    EXPECT_EQ(e.http, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(service.requests().empty());
}

#endif
