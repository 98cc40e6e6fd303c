// One client used by two threads at once, as a capture run does: calls do not wait for
// each other, and consecutive calls reuse the client's connection.
#include "api_client.h"

#include "test_api_client_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

using namespace tavro;
using tavro::test::LoopbackServer;

namespace {

const std::vector<std::uint8_t> PNG{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 1, 2};

// A loopback server over plain HTTP or over HTTPS with a test CA the client trusts.
struct Endpoint
{
    explicit Endpoint(bool tls)
    {
        if (tls) {
            pki.make();
            server = std::make_unique<LoopbackServer>(pki.path("good.pem"), pki.path("good.key"));
            options.ca_file = pki.path("ca.pem");
        } else {
            server = std::make_unique<LoopbackServer>();
        }
        url = server->url("", tls ? "https" : "http");
    }
    test::TestPki pki;
    std::unique_ptr<LoopbackServer> server;
    ClientOptions options;
    std::string url;
};

} // namespace

// The server holds the upload's reply until a heartbeat on the same client has arrived:
// a heartbeat that waited for the upload would leave the gate shut for ten seconds.
TEST(ClientConcurrency, HeartbeatLeavesWhileAnUploadIsInFlight)
{
    LoopbackServer server;
    auto client = std::make_shared<TavroClient>(server.url("/r/gate-1"), "k", "a", "d");
    Envelope upload;
    std::thread uploader([&] { upload = client->upload_screenshot(PNG); });
    ASSERT_TRUE(server.wait_for_requests(1));

    const HeartbeatReply beat = client->heartbeat();
    EXPECT_EQ(beat.status, 200);
    EXPECT_EQ(beat.body, R"({"beat": true})");
    uploader.join();
    EXPECT_EQ(upload.http, 200);
    EXPECT_EQ(upload.body, Value::parse(R"({"gate": "opened"})"));

    const std::vector<Value> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].at("path"), "/r/gate-1/tavro/analyze");
    EXPECT_EQ(requests[1].at("path"), "/r/gate-1/api/devices/heartbeat");
    EXPECT_NE(requests[0].at("client_port"), requests[1].at("client_port"))
        << "calls in flight together need two connections";
}

TEST(ClientConcurrency, ConsecutiveCallsReuseOneConnection)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Endpoint endpoint(tls);
        TavroClient client(endpoint.url, "k", "a", "d", endpoint.options);
        EXPECT_EQ(client.heartbeat().status, 200);
        EXPECT_EQ(client.upload_screenshot(PNG).http, 200);
        EXPECT_EQ(client.get_registry_active().http, 200);
        EXPECT_EQ(client.list_pairs().http, 200);
        EXPECT_EQ(client.set_risk_preset("safe").http, 200);
        EXPECT_EQ(client.heartbeat().status, 200);

        const std::vector<Value> requests = endpoint.server->requests();
        ASSERT_EQ(requests.size(), 6u);
        for (const Value &r : requests) {
            EXPECT_EQ(r.at("client_port"), requests.front().at("client_port")) << r.at("path");
        }
    }
}

// The capture thread and the heartbeat worker hammering one client: every call gets its
// own reply, and connections are reused rather than opened per call.
TEST(ClientConcurrency, TwoThreadsShareOneClient)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Endpoint endpoint(tls);
        auto client = std::make_shared<TavroClient>(endpoint.url, "k", "a", "d", endpoint.options);
        constexpr int ROUNDS = 25;
        int uploads_ok = 0, beats_ok = 0;
        std::thread capture([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                const Envelope e = client->upload_screenshot(PNG, Value::object({{"round", i}}));
                uploads_ok += e.http == 200 && e.body.value("path", "") == "/tavro/analyze";
            }
        });
        std::thread heartbeat([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                const HeartbeatReply r = client->heartbeat();
                beats_ok +=
                    r.status == 200 && r.body.find("/api/devices/heartbeat") != std::string::npos;
            }
        });
        capture.join();
        heartbeat.join();
        EXPECT_EQ(uploads_ok, ROUNDS);
        EXPECT_EQ(beats_ok, ROUNDS);

        const std::vector<Value> requests = endpoint.server->requests();
        ASSERT_EQ(requests.size(), 2u * ROUNDS);
        std::set<int> ports;
        for (const Value &r : requests) {
            ports.insert(r.at("client_port").get<int>());
        }
        EXPECT_LE(ports.size(), 2u) << "two callers need at most two connections";
    }
}
