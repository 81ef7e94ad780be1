#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An httplib server that stands up to hostile or broken clients. A worker
// serves a request only once its whole header has arrived: until then the
// connection waits in one gate thread (poll), which drops it when the header
// takes longer than the header time-out. Connections per client address and
// in total are capped (more are closed at once), and a request whose
// Content-Length exceeds the body limit is answered 413 before its body is
// read. A worker serves a request's body and its reply each within a
// deadline, however the bytes trickle. Between the requests of a kept-alive connection it waits in the gate
// again, so an idle client holds no worker either.
class GuardedServer : public httplib::Server {
public:
    struct Limits {
        std::chrono::milliseconds headerTimeOut{2000};
        // Between two requests of one connection.
        std::chrono::milliseconds idleTimeOut{5000};
        // Each read or write of a request being served.
        std::chrono::milliseconds ioTimeOut{10000};
        // The whole of a request's body once its header is in, and again the
        // whole of its reply: a client that trickles bytes in just under
        // the read time-out, or reads its reply so, is cut off at this.
        std::chrono::milliseconds requestTimeOut{4000};
        size_t connectionsPerAddress = 64;
        size_t connections = 1024;
        size_t workers = 16;
        size_t headerBytes = 16 * 1024;
        size_t bodyBytes = size_t(64) << 20;
    };

    explicit GuardedServer(const Limits &limits);
    ~GuardedServer() override;

    // listen_after_bind with a backlog for bursts of connections (httplib
    // listens with a handful, so a burst would wait for SYN retries).
    bool ListenAfterBind();
    GuardedServer(const GuardedServer &) = delete;
    GuardedServer &operator=(const GuardedServer &) = delete;

private:
    struct Connection {
        int fd = -1;
        std::string address;
        // Bytes read but not yet consumed: the header the gate collected,
        // or what followed the previous request.
        std::string buffer;
        std::chrono::steady_clock::time_point deadline;
    };

    // Called by the accept loop (through an inline task queue) with each
    // new connection: counts it and hands it to the gate.
    bool process_and_close_socket(socket_t sock) override;

    void Admit(Connection connection, std::chrono::milliseconds timeOut);
    void RunGate();
    // Reads what arrived; true when the connection is to be dropped.
    bool ReadHeader(Connection &connection);
    void RunWorker();
    void Serve(Connection connection);
    void Close(Connection &connection);
    void Wake();

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_work;
    bool m_stopping = false;
    std::map<std::string, size_t> m_perAddress;
    size_t m_open = 0;
    std::vector<Connection> m_waiting;  // new to the gate, guarded by m_mutex
    std::deque<Connection> m_ready;     // whole headers, for the workers
    int m_wake[2] = {-1, -1};           // a pipe that interrupts the gate's poll
    std::thread m_gate;
    std::vector<std::thread> m_workers;
};
