// A loopback test server in its own process (Python's standard library and werkzeug),
// and what it recorded of each request it received.
#pragma once

#include "value.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs a test server as a child process and lets a test inspect the requests it received. The
// LoopbackServer constructor spawns the child, reads its port from a pipe, and from then on the
// two processes share only a log file in a private folder. The child writes the log, and the query
// methods read it again from the start on each call, so results grow while the client works.
// TestPki produces the certificate files that switch the server to HTTPS, so its make() has to run
// before those paths are handed over.
extern char **environ;

namespace tavro::test {

// A fresh private folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavro-client-XXXXXX");
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and the
        // final name exists only after this call.
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

class LoopbackServer
{
public:
    // With `cert` and `key` it speaks HTTPS.
    explicit LoopbackServer(const std::filesystem::path &cert = {},
                            const std::filesystem::path &key = {})
    {
        // A proxy from the environment must not stand between the client and loopback.
        setenv("no_proxy", "127.0.0.1", 1);
        log_ = dir_.path() / "requests.jsonl";
        const std::string err = (dir_.path() / "server.err").string();
        std::vector<std::string> args{TAVRO_PYTHON, TAVRO_CLIENT_TEST_SERVER, "--log",
                                      log_.string()};
        if (!cert.empty()) {
            args.insert(args.end(), {"--cert", cert.string(), "--key", key.string()});
        }
        // argv only borrows the buffers of the strings in args, so args must be complete before
        // this loop and must outlive the spawn.
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn does not search PATH, so argv[0] has to be a path to the interpreter.
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end. Otherwise a child that dies before printing
        // would give no end of file, and the read loop would sit out its whole timeout.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start the test server");
        }
        // The first line is "PORT <n>"; the server closes its output after it.
        std::string line;
        pollfd pfd{out[0], POLLIN, 0};
        char c = 0;
        // The 15 seconds apply to each byte, not to the whole line. Newline, end of file, error
        // and timeout all end the loop, and the prefix check below sorts them out.
        while (poll(&pfd, 1, 15000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        if (line.rfind("PORT ", 0) != 0) {
            // A throwing constructor gets no destructor call, so the child has to be stopped here.
            stop();
            throw std::runtime_error("test server did not start: " + line);
        }
        // "PORT 54321" gives "54321" after the five-character prefix, and so port 54321.
        port_ = std::stoi(line.substr(5));
    }
    ~LoopbackServer() { stop(); }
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
            // A line that does not parse is left out, so a record still being written is not
            // counted until a later read.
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
        // With seen = 2 the log must hold 3 requests and all[2] is returned. EXPECT is used
        // because ASSERT cannot return from a function with a result; when too few arrived, the
        // caller gets a default Value instead of an out-of-range access.
        EXPECT_EQ(all.size(), seen + 1);
        return all.size() > seen ? all[seen] : Value();
    }

    // Waits (bounded) until `count` requests have arrived.
    bool wait_for_requests(std::size_t count) const
    {
        // 1000 rounds of 10 ms give about 10 seconds plus reading time. More than `count` requests
        // also counts as success.
        for (int i = 0; i < 1000; ++i) {
            if (requests().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    void stop()
    {
        // The guard makes a second call harmless and keeps kill from receiving 0, which would
        // signal the whole process group of the tests. waitpid then reaps the child, so it is gone
        // before the folder is removed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    TempDir dir_;
    std::filesystem::path log_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// Values of header `name` (case-insensitive) in a recorded request.
inline std::vector<std::string> header_values(const Value &request, const std::string &name)
{
    auto lower = [](std::string s) {
        for (char &c : s) {
            // tolower is undefined for negative values, which a plain char above 127 can have.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    std::vector<std::string> values;
    // Headers are recorded as name and value pairs, so a repeated header yields several values in
    // their recorded order, and an absent one an empty vector.
    for (const Value &pair : request.at("headers")) {
        if (lower(pair.at(0).get<std::string>()) == lower(name)) {
            values.push_back(pair.at(1).get<std::string>());
        }
    }
    return values;
}

// Skips characters outside the alphabet, padding and line breaks included, and drops leftover
// bits. "TWE=" has indexes 19, 22 and 4: after 12 bits the top 8 give 77 ('M'), after the next 6
// the following 8 give 97 ('a'), and 2 bits remain unused.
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

// A port on 127.0.0.1 where nothing listens.
inline int unused_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    // Port 0 from the zeroed address asks the kernel to pick a free port, which getsockname then
    // reads back. listen is not called, so a connection is refused.
    bind(fd, reinterpret_cast<sockaddr *>(&addr), size);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

inline void run(const std::string &command)
{
    // ASSERT leaves only this function, so a caller goes on to its next command after a failure. A
    // command stopped after 60 seconds exits non-zero and fails too.
    ASSERT_EQ(std::system(("timeout 60 " + command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A test CA and two server certificates signed by it: one for 127.0.0.1, one for
// another name.
struct TestPki
{
    TempDir dir;
    std::string path(const std::string &name) const { return (dir.path() / name).string(); }

    // The CA has to come first, because both signing steps read ca.key and ca.pem.
    void make()
    {
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("openssl req -x509 " + key + " -keyout " + path("ca.key") + " -out " + path("ca.pem") +
            " -days 2 -subj /CN=Tavro-Test-CA"
            " -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign");
        for (const auto &[name, san] :
             {std::pair{"good", "IP:127.0.0.1"}, std::pair{"other", "DNS:other.example"}}) {
            const std::string base = path(name);
            // The temporary stream closes at the end of this statement, so the extension file is
            // complete on disk before openssl reads it.
            std::ofstream(base + ".ext") << "subjectAltName=" << san << "\n";
            run("openssl req -new " + key + " -keyout " + base + ".key -out " + base +
                ".csr -subj /CN=" + name);
            run("openssl x509 -req -in " + base + ".csr -CA " + path("ca.pem") + " -CAkey " +
                path("ca.key") + " -CAcreateserial -days 2 -out " + base + ".pem -extfile " + base +
                ".ext");
        }
    }
};

} // namespace tavro::test
