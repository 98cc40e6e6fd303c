// A loopback test server in its own process (Python's standard library and werkzeug),
// and what it recorded of each request it received.
#pragma once

#include "child_process.h"
#include "environment.h"
#include "loopback.h"
#include "temp_dir.h"
#include "value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test {

// Long enough for a loaded machine, and Wine starting Python; only a fault reaches it.
inline constexpr std::chrono::seconds HELPER_WAIT{60};

inline std::string file_text(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LoopbackServer
{
public:
    // With `cert` and `key` it speaks HTTPS.
    explicit LoopbackServer(const std::filesystem::path &cert = {},
                            const std::filesystem::path &key = {})
    {
        // A proxy from the environment must not stand between the client and loopback.
        set_variable("no_proxy", "127.0.0.1");
        log_ = dir_.path() / "requests.jsonl";
        const std::filesystem::path err = dir_.path() / "server.err";
        std::vector<std::string> args{TAVRO_PYTHON, TAVRO_CLIENT_TEST_SERVER, "--log",
                                      host_path(log_)};
        if (!cert.empty()) {
            args.insert(args.end(), {"--cert", host_path(cert), "--key", host_path(key)});
        }
        process_ = std::make_unique<ChildProcess>(args, host_path(err));
        // The first line is "PORT <n>"; the server closes its output after it.
        const std::optional<std::string> line = process_->read_line(HELPER_WAIT);
        if (!line || line->rfind("PORT ", 0) != 0) {
            process_->stop();
            throw std::runtime_error("test server did not start: " + line.value_or("") + "\n" +
                                     file_text(err));
        }
        port_ = std::stoi(line->substr(5));
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return port_; }
    std::string url(const std::string &path = "", const std::string &scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Every request received so far, in order of arrival.
    std::vector<Value> requests() const
    {
        std::vector<Value> result;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            if (auto v = parse_json(line)) {
                result.push_back(std::move(*v));
            }
        }
        return result;
    }

    // The only request received since the first `seen`; fails the test when there is
    // not exactly one.
    Value only_request(std::size_t seen = 0) const
    {
        std::vector<Value> all = requests();
        EXPECT_EQ(all.size(), seen + 1);
        return all.size() > seen ? all[seen] : Value();
    }

    // Waits (bounded) until `count` requests have arrived.
    bool wait_for_requests(std::size_t count) const
    {
        for (int i = 0; i < 1000; ++i) {
            if (requests().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    TempDir dir_{"tavro-client-"};
    std::filesystem::path log_;
    // Declared after the folder: the server is gone before its folder is removed.
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// Values of header `name` (case-insensitive) in a recorded request.
inline std::vector<std::string> header_values(const Value &request, const std::string &name)
{
    auto lower = [](std::string s) {
        for (char &c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    std::vector<std::string> values;
    for (const Value &pair : request.at("headers")) {
        if (lower(pair.at(0).get<std::string>()) == lower(name)) {
            values.push_back(pair.at(1).get<std::string>());
        }
    }
    return values;
}

inline std::string base64_decode(const std::string &text)
{
    static const std::string ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t index = ALPHABET.find(c);
        if (index == std::string::npos) {
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(index);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// A test CA and two server certificates signed by it: one for 127.0.0.1, one for
// another name.
struct TestPki
{
    TempDir dir{"tavro-pki-"};
    std::string path(const std::string &name) const { return (dir.path() / name).string(); }

    void make()
    {
        const std::filesystem::path err = dir.path() / "openssl.err";
        ChildProcess maker({TAVRO_PYTHON, TAVRO_MAKE_TEST_PKI, host_path(dir.path())},
                           host_path(err));
        ASSERT_EQ(maker.read_line(HELPER_WAIT).value_or("no answer"), "DONE") << file_text(err);
    }
};

} // namespace tavro::test
