// Loopback ports for tests that need a place where nothing listens or nothing answers,
// with the same code on Linux and on Windows.
#pragma once

#include <functional>

namespace tavro::test {

// Makes sockets usable in this process (starts Winsock once on Windows).
void use_sockets();

// A port on 127.0.0.1 where nothing listens.
int unused_port();

// A port on 127.0.0.1 that takes connections and never answers; it stays open until the
// process ends. 0 when no such port could be had.
int open_silent_port();

// Connects to `port` on 127.0.0.1, calls `connected` and waits for an answer that never
// comes (returns only when the connection fails or ends).
void wait_for_an_answer(int port, const std::function<void()> &connected);

} // namespace tavro::test
