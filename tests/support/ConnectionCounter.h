#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace test {

// Counts the connections made to a port of 127.0.0.1 and closes each at
// once, so a client gives up without waiting: a test that names the port in
// data the engine must not follow checks that the count stays 0.
class ConnectionCounter {
public:
    ConnectionCounter() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            ::listen(m_socket, 16) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd entry{m_socket, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_count;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~ConnectionCounter() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    ConnectionCounter(const ConnectionCounter &) = delete;
    ConnectionCounter &operator=(const ConnectionCounter &) = delete;

    int Port() const { return m_port; }
    // Connections accepted, and one still waiting in the queue: a client
    // that connected just before the call counts too.
    int Count() const {
        pollfd entry{m_socket, POLLIN, 0};
        return m_count.load() + (::poll(&entry, 1, 0) > 0 ? 1 : 0);
    }
    // "http://127.0.0.1:PORT"
    std::wstring Address() const { return L"http://127.0.0.1:" + std::to_wstring(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

} // namespace test
