/*
 * Accepts HTTP connections and lets a worker have one only once its request header is whole, so
 * slow or idle clients cost the gate thread a poll entry rather than a worker. The accept loop
 * counts a connection against the limits and puts it in m_waiting; the gate reads its header and
 * moves it to m_ready; a worker serves one request and admits the connection again for the next.
 * m_mutex guards both queues, the counts and the stop flag, and a pipe wakes the gate from its
 * poll. Whichever stage holds a connection owns its descriptor.
 */
#include "GuardedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// Runs each task at once on the accept loop's thread: the task only hands
// the connection to the gate, so accepting never waits for a worker.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// Used on the accept and gate threads, once with m_mutex held, so it must not block: a full send
// buffer loses the text instead of stalling every other connection.
void SendBestEffort(int fd, std::string_view text) {
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// The numeric address of either end of the connection. It is empty, with port left untouched, when
// the socket can't be queried; such connections then share one count under the empty address.
std::string AddressOf(int fd, bool peer, int *port = nullptr) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length)
                         : getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    char text[INET6_ADDRSTRLEN] = {};
    if (got != 0)
        return {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        if (port)
            *port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        if (port)
            *port = ntohs(v6->sin6_port);
    }
    return text;
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative time-out would make poll wait for ever, so a deadline 250 ms in the past gives 0;
    // one five minutes ahead gives 60000.
    return int(std::clamp<long long>(left.count(), 0, 60 * 1000));
}

// False once the deadline has passed, even with bytes waiting: a deadline
// ends the request however its client paces them.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline)
            return false;
        pollfd entry{fd, events, 0};
        // Errors and hang-ups also count as ready, so the recv or send that follows reports them.
        // After an interrupting signal the loop works out the remaining time afresh.
        const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// The declared body length of a whole header; 0 when none is declared, -1
// when the value is not a number.
long long ContentLength(std::string_view header) {
    size_t at = 0;
    while ((at = header.find('\n', at)) != std::string_view::npos) {
        // Names are compared only just after a line feed, which skips the request line and keeps a
        // match inside another header's value from counting.
        ++at;
        constexpr std::string_view kName = "content-length:";
        if (header.size() - at < kName.size())
            break;
        if (strncasecmp(header.data() + at, kName.data(), kName.size()) != 0)
            continue;
        size_t digit = at + kName.size();
        while (digit < header.size() && (header[digit] == ' ' || header[digit] == '\t'))
            ++digit;
        long long value = 0;
        bool any = false;
        for (; digit < header.size() && header[digit] >= '0' && header[digit] <= '9'; ++digit) {
            // Tested before the multiplication, so value stays near 10 times 2^50 at most and
            // can't overflow. For "Content-Length: 42" value goes 0, 4, 42.
            if (value > (1LL << 50))
                return -1;
            value = value * 10 + (header[digit] - '0');
            any = true;
        }
        return any ? value : -1;
    }
    return 0;
}

// A request's stream over the connection: first the bytes the gate read,
// then the socket. Each wait is bounded, and so are all the reads of the
// request together (from the stream's start) and all the writes of its reply
// together (from the first write).
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int fd, std::string buffer, std::chrono::milliseconds timeOut,
                  std::chrono::milliseconds wholeTimeOut)
        : m_fd(fd), m_buffer(std::move(buffer)), m_timeOut(timeOut), m_wholeTimeOut(wholeTimeOut),
          m_readDeadline(Clock::now() + wholeTimeOut) {}

    bool is_readable() const override {
        return m_offset < m_buffer.size() || WaitFor(m_fd, POLLIN, ReadDeadline());
    }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT, WriteDeadline()); }

    ssize_t read(char *ptr, size_t size) override {
        // Buffered bytes go out first and alone, so a read may return less than size; the socket
        // is touched only by a later call, once the buffer is used up.
        if (m_offset < m_buffer.size()) {
            const size_t count = std::min(size, m_buffer.size() - m_offset);
            std::memcpy(ptr, m_buffer.data() + m_offset, count);
            m_offset += count;
            return ssize_t(count);
        }
        if (!WaitFor(m_fd, POLLIN, ReadDeadline())) {
            m_readFailed = true;
            return -1;
        }
        ssize_t n;
        do {
            n = ::recv(m_fd, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        // An orderly close by the peer (0) counts as well, since no further request can come over
        // this connection.
        if (n <= 0)
            m_readFailed = true;
        return n;
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (!WaitFor(m_fd, POLLOUT, WriteDeadline()))
            return -1;
        ssize_t n;
        do {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
            // could end the process. Fewer bytes than size may be sent, and the count returned
            // says how many.
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = AddressOf(m_fd, true, &port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = AddressOf(m_fd, false, &port);
    }
    socket_t socket() const override { return m_fd; }

    // A read that timed out or failed: the rest of the request is still on
    // its way (or lost), so nothing further on the connection can be parsed.
    bool ReadFailed() const { return m_readFailed; }
    // What was read past the request (a pipelined next request).
    std::string TakeUnread() { return m_buffer.substr(std::min(m_offset, m_buffer.size())); }

private:
    Clock::time_point ReadDeadline() const {
        // With 5 s for a wait and 30 s for the whole, a read begun 28 s in gets only the last 2 s.
        return std::min(Clock::now() + m_timeOut, m_readDeadline);
    }
    Clock::time_point WriteDeadline() const {
        const Clock::time_point now = Clock::now();
        if (!m_writeDeadline)
            m_writeDeadline = now + m_wholeTimeOut;
        return std::min(now + m_timeOut, *m_writeDeadline);
    }

    int m_fd;
    std::string m_buffer;
    // Bytes of m_buffer before this offset have been handed to the parser; those from it on are
    // what TakeUnread returns.
    size_t m_offset = 0;
    std::chrono::milliseconds m_timeOut;
    std::chrono::milliseconds m_wholeTimeOut;
    Clock::time_point m_readDeadline;
    // Empty until the reply's first write or writability check, so the time a handler takes isn't
    // charged to the reply. Mutable because the const is_writable may be what starts it.
    mutable std::optional<Clock::time_point> m_writeDeadline;
    bool m_readFailed = false;
};

} // namespace

GuardedServer::GuardedServer(const Limits &limits) : m_limits(limits) {
    new_task_queue = [] { return new InlineQueue; };
    // Bodies without a declared length (chunked) are bounded while read.
    set_payload_max_length(limits.bodyBytes);
    // Non-blocking at both ends: the gate drains until the pipe is empty, and a Wake on a full
    // pipe must return. The pipe has to exist before the gate thread starts polling it.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_gate = std::thread([this] { RunGate(); });
    for (size_t i = 0; i < limits.workers; ++i)
        m_workers.emplace_back([this] { RunWorker(); });
}

GuardedServer::~GuardedServer() {
    {
        // Set under the lock so that a worker can't test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    Wake();
    m_gate.join();
    for (std::thread &worker : m_workers)
        worker.join();
    // With all threads joined, nothing else touches the queues. The pipe goes last, because a
    // worker finishing a request may still call Wake.
    for (Connection &connection : m_waiting)
        ::close(connection.fd);
    for (Connection &connection : m_ready)
        ::close(connection.fd);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

bool GuardedServer::ListenAfterBind() {
    // Listening again on a listening socket only changes its backlog.
    ::listen(svr_sock_, SOMAXCONN);
    return listen_after_bind();
}

// Runs on the accept loop's thread by way of InlineQueue. It returns once the connection is
// queued, and the socket stays open after a true result.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    Connection connection;
    connection.fd = sock;
    connection.address = AddressOf(sock, true);
    {
        std::lock_guard lock(m_mutex);
        // Looking up a new address inserts a zero count, which a refusal must erase again or the
        // map would grow with every refused address. With a limit of 2 per address, the third
        // connection finds 2 and is refused.
        size_t &count = m_perAddress[connection.address];
        if (m_stopping || count >= m_limits.connectionsPerAddress ||
            m_open >= m_limits.connections) {
            if (count == 0)
                m_perAddress.erase(connection.address);
            SendBestEffort(sock, "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                                 "Content-Length: 0\r\n\r\n");
            ::close(sock);
            return false;
        }
        ++count;
        ++m_open;
    }
    Admit(std::move(connection), m_limits.headerTimeOut);
    return true;
}

void GuardedServer::Admit(Connection connection, std::chrono::milliseconds timeOut) {
    // Fixed once per stay at the gate, so a client sending its header byte by byte doesn't extend
    // it.
    connection.deadline = Clock::now() + timeOut;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(connection));
    }
    Wake();
}

void GuardedServer::Wake() {
    if (m_wake[1] >= 0) {
        const char byte = 1;
        // A failed write on a full pipe does no harm: the bytes already there will wake the gate.
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
}

// Takes m_mutex itself, so callers must not hold it. It gives back the slot counted on acceptance,
// so each admitted connection may pass through here only once.
void GuardedServer::Close(Connection &connection) {
    ::shutdown(connection.fd, SHUT_RDWR);
    ::close(connection.fd);
    connection.fd = -1;
    std::lock_guard lock(m_mutex);
    auto found = m_perAddress.find(connection.address);
    if (found != m_perAddress.end() && --found->second == 0)
        m_perAddress.erase(found);
    --m_open;
}

// Returns true when the connection is to be dropped, false when the header is whole or more bytes
// must be awaited.
bool GuardedServer::ReadHeader(Connection &connection) {
    char chunk[4096];
    for (;;) {
        // A pipelined request may already be whole (and followed by more).
        if (connection.buffer.find("\r\n\r\n") != std::string::npos)
            return false;
        if (connection.buffer.size() >= m_limits.headerBytes) {
            SendBestEffort(connection.fd, "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                          "Connection: close\r\nContent-Length: 0\r\n\r\n");
            return true;
        }
        // Keeps the buffer within headerBytes: with a limit of 8192 and 8000 bytes held, at most
        // 192 more are read.
        const size_t room = m_limits.headerBytes - connection.buffer.size();
        const ssize_t n =
            ::recv(connection.fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
        if (n == 0)
            return true;
        // Having nothing to read just now, or being interrupted, keeps the connection; other
        // errors drop it.
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        connection.buffer.append(chunk, size_t(n));
    }
}

void GuardedServer::RunGate() {
    std::vector<Connection> pending;
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
            for (Connection &connection : m_waiting)
                pending.push_back(std::move(connection));
            m_waiting.clear();
        }
        // A connection may come back with the next request already read.
        Clock::time_point nearest = Clock::now() + std::chrono::seconds(60);
        // The pipe takes slot 0, so pending[i] is always polled[i + 1]; both lists must be built
        // in the same order.
        polled.assign(1, pollfd{m_wake[0], POLLIN, 0});
        for (const Connection &connection : pending) {
            polled.push_back(pollfd{connection.fd, POLLIN, 0});
            nearest = std::min(nearest, connection.deadline);
        }
        // A pipelined request already in the buffer may bring no further socket event, so poll
        // must not sleep on it.
        const bool anyComplete =
            std::any_of(pending.begin(), pending.end(), [](const Connection &connection) {
                return connection.buffer.find("\r\n\r\n") != std::string::npos;
            });
        const int ready =
            ::poll(polled.data(), polled.size(), anyComplete ? 0 : MillisecondsUntil(nearest));
        if (ready < 0 && errno != EINTR)
            break;
        if (polled[0].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        const Clock::time_point now = Clock::now();
        std::vector<Connection> still;
        for (size_t i = 0; i < pending.size(); ++i) {
            Connection &connection = pending[i];
            bool drop = polled[i + 1].revents != 0 && ReadHeader(connection);
            const size_t end = connection.buffer.find("\r\n\r\n");
            if (!drop && end != std::string::npos) {
                // The end + 2 keeps the line break of the last header line and leaves out the
                // blank line.
                const long long length =
                    ContentLength(std::string_view(connection.buffer).substr(0, end + 2));
                if (length < 0 || size_t(length) > m_limits.bodyBytes) {
                    SendBestEffort(connection.fd, "HTTP/1.1 413 Payload Too Large\r\n"
                                                  "Connection: close\r\nContent-Length: 0\r\n\r\n");
                    drop = true;
                } else {
                    {
                        std::lock_guard lock(m_mutex);
                        m_ready.push_back(std::move(connection));
                    }
                    m_work.notify_one();
                    continue;
                }
            }
            // Reached only without a whole header, so a request completed just at its deadline is
            // still served.
            if (!drop && now >= connection.deadline)
                drop = true;
            if (drop)
                Close(connection);
            else
                still.push_back(std::move(connection));
        }
        pending = std::move(still);
    }
    for (Connection &connection : pending)
        Close(connection);
}

void GuardedServer::RunWorker() {
    for (;;) {
        Connection connection;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
            // Stopping wins over queued work; the destructor closes what is left in m_ready.
            if (m_stopping)
                return;
            connection = std::move(m_ready.front());
            m_ready.pop_front();
        }
        Serve(std::move(connection));
    }
}

void GuardedServer::Serve(Connection connection) {
    GuardedStream stream(connection.fd, std::move(connection.buffer), m_limits.ioTimeOut,
                         m_limits.requestTimeOut);
    bool closed = false;
    const bool served = process_request(stream, false, closed, [](httplib::Request &) {});
    bool stopping = false;
    {
        std::lock_guard lock(m_mutex);
        stopping = m_stopping;
    }
    // A connection goes back to the gate only if the next request's start is known, which a failed
    // read rules out.
    if (!served || closed || stopping || stream.ReadFailed()) {
        Close(connection);
        return;
    }
    // These bytes were already taken from the socket, so they must travel with the connection or
    // the next request would lose its beginning. Its slot stays counted meanwhile.
    connection.buffer = stream.TakeUnread();
    Admit(std::move(connection), m_limits.idleTimeOut);
}
