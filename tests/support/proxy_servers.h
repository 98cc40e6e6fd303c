// The test proxy and the proxy-script server of tests/support/test_proxy.py, each in a
// process of its own, and what the proxy recorded. The including target defines
// TAVRO_PYTHON and TAVRO_TEST_PROXY (the script's path).
#pragma once

#include "child_process.h"
#include "temp_dir.h"
#include "value.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro::test {

// Served by the test servers under this name, which resolves nowhere but in the proxy.
inline constexpr const char *PROXIED_HOST = "tavro-analysis.test";

class ProxyProcess
{
public:
    ProxyProcess(const ProxyProcess &) = delete;
    ProxyProcess &operator=(const ProxyProcess &) = delete;

    int port() const { return port_; }
    // host:port, as the proxy is named in the settings and in the client's descriptions.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

protected:
    // `arguments` is given the process's own folder.
    explicit ProxyProcess(
        const std::function<std::vector<std::string>(const std::filesystem::path &)> &arguments)
    {
        const std::filesystem::path err = dir_.path() / "proxy.err";
        std::vector<std::string> args = arguments(dir_.path());
        args.insert(args.begin(), {TAVRO_PYTHON, TAVRO_TEST_PROXY});
        process_ = std::make_unique<ChildProcess>(args, host_path(err));
        const std::optional<std::string> line = process_->read_line(std::chrono::seconds(60));
        if (!line || line->rfind("PORT ", 0) != 0) {
            process_->stop();
            std::ifstream in(err);
            throw std::runtime_error("test proxy did not start: " + line.value_or("") + "\n" +
                                     std::string(std::istreambuf_iterator<char>(in), {}));
        }
        port_ = std::stoi(line->substr(5));
    }

    TempDir dir_{"tavro-proxy-"};

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// CONNECT and the absolute form; with `refuse` (407 or 502) every request is refused.
class TestProxy : public ProxyProcess
{
public:
    explicit TestProxy(int refuse = 0)
        : ProxyProcess([refuse](const std::filesystem::path &dir) {
            std::vector<std::string> args{"proxy", "--log", host_path(dir / LOG_NAME)};
            if (refuse != 0) {
                args.insert(args.end(), {"--refuse", std::to_string(refuse)});
            }
            return args;
        })
    {}

    // {"method", "target", "proxy_authorization"} of each request, in order of arrival.
    std::vector<Value> requests() const
    {
        std::vector<Value> result;
        std::ifstream in(log_path());
        std::string line;
        while (std::getline(in, line)) {
            if (auto v = parse_json(line)) {
                result.push_back(std::move(*v));
            }
        }
        return result;
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> result;
        for (const Value &r : requests()) {
            result.push_back(r.at("method").get<std::string>() + " " +
                             r.at("target").get<std::string>());
        }
        return result;
    }

private:
    static constexpr const char *LOG_NAME = "proxy.jsonl";
    std::filesystem::path log_path() const { return dir_.path() / LOG_NAME; }
};

// A proxy script that sends *.test hosts through `proxy_port` and the rest direct.
class ProxyScriptServer : public ProxyProcess
{
public:
    explicit ProxyScriptServer(int proxy_port)
        : ProxyProcess([proxy_port](const std::filesystem::path &) {
            return std::vector<std::string>{"pac", "--proxy-port", std::to_string(proxy_port)};
        })
    {}

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/proxy.pac"; }
};

} // namespace tavro::test
