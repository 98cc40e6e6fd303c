// tavro-analysis-service: a local peer that speaks the whole service contract, for
// trying TAVRO Capture without an account and for the end-to-end tests.
#include "analysis_service.h"
#include "request_log.h"
#include "service_options.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

namespace {

// SIGINT and SIGTERM are taken by one waiting thread, which stops the server; the
// handlers of the HTTP threads never see them.
sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace tavro::service;

    auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto *error = std::get_if<std::string>(&parsed)) {
        std::cerr << "tavro-analysis-service: " << *error << "\n\n" << USAGE;
        return 2;
    }
    const ServiceOptions &options = std::get<ServiceOptions>(parsed);
    if (options.help) {
        std::cout << USAGE;
        return 0;
    }

    signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        RequestLog log(options.log_path);
        AnalysisService service(options.key, log, options.keep_uploads);
        httplib::Server server;
        service.mount(server);

        int port = options.port;
        if (port == 0)
            port = server.bind_to_any_port(options.address);
        else if (!server.bind_to_port(options.address, port))
            port = -1;
        if (port <= 0) {
            std::cerr << "tavro-analysis-service: cannot listen on " << options.address << ":"
                      << options.port << "\n";
            return 1;
        }
        std::cout << "listening on http://" << options.address << ":" << port << std::endl;

        std::thread stopper([&server, signals] {
            int signal_number = 0;
            sigwait(&signals, &signal_number);
            server.stop();
        });
        const bool served = server.listen_after_bind();
        // Wakes the stopper when the server ended by itself.
        kill(getpid(), SIGTERM);
        stopper.join();
        return served ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "tavro-analysis-service: " << e.what() << "\n";
        return 1;
    }
}
