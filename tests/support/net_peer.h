// The other end of the network tests: plain blocking POSIX sockets on
// 127.0.0.1 with time limits, and a small HTTP server on a thread of its
// own that answers each connection from a script. Every wait ends by itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netpeer {

inline void SetTimeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A listening socket on 127.0.0.1 at a free port (or the one given).
inline int Listen(int* port, int wanted = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(wanted));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    *port = ntohs(at.sin_port);
    return fd;
}

// Accepts one connection, waiting up to ms: the socket, or -1.
inline int Accept(int listener, int ms = 5000) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) SetTimeouts(fd, ms);
    return fd;
}

inline int Connect(int port, int ms = 5000) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SetTimeouts(fd, ms);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
inline bool WriteAll(int fd, const std::string& s) {
    return WriteAll(fd, s.data(), s.size());
}

// Reads until n bytes came, the peer closed or the time-out passed.
inline std::string ReadUpTo(int fd, size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// Reads until the peer closes (or the time-out).
inline std::string ReadToClose(int fd) {
    return ReadUpTo(fd, static_cast<size_t>(-1));
}

// A framed block: little-endian length and the bytes.
inline std::string Block(const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(n >> (8 * i));
    return out + body;
}

// Repeats step until done() or ms of real time passed: done()'s last answer.
inline bool RunUntil(const std::function<bool()>& done, const std::function<void()>& step,
                     int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        step();
        usleep(200);
    }
    return true;
}

// One scripted answer of the HTTP server.
struct Reply {
    Reply(std::string b, bool keep = false, int delayMs = 0, std::function<void(int fd)> c = {})
        : bytes(std::move(b)), keepOpen(keep), sendDelayMs(delayMs), custom(std::move(c)) {}
    std::string bytes;  // sent after the request was read
    bool keepOpen;      // hold the connection open afterwards (until the server ends)
    int sendDelayMs;    // pause between the first half of bytes and the rest
    std::function<void(int fd)> custom;  // sends instead of bytes when set
};

// Answers connections one after another, each with the next reply (the
// last one repeats); records each request.
class HttpServer {
  public:
    explicit HttpServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
        listener_ = Listen(&port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~HttpServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
        for (int fd : held_) close(fd);
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }

  private:
    // The request: up to the empty line, then Content-Length bytes.
    static std::string ReadRequest(int fd) {
        std::string in;
        char c;
        while (in.find("\r\n\r\n") == std::string::npos && in.find("\n\n") == std::string::npos) {
            if (recv(fd, &c, 1, 0) != 1) return in;
            in += c;
        }
        size_t at = in.find("Content-Length: ");
        if (at != std::string::npos) in += ReadUpTo(fd, std::stoul(in.substr(at + 16)));
        return in;
    }
    void Run() {
        size_t served = 0;
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            SetTimeouts(fd, 5000);
            const Reply& r = replies_[std::min(served++, replies_.size() - 1)];
            const std::string request = ReadRequest(fd);
            {
                std::lock_guard<std::mutex> g(mutex_);
                requests_.push_back(request);
            }
            if (r.custom) {
                r.custom(fd);
            } else if (r.sendDelayMs > 0) {
                WriteAll(fd, r.bytes.substr(0, r.bytes.size() / 2));
                usleep(r.sendDelayMs * 1000);
                WriteAll(fd, r.bytes.substr(r.bytes.size() / 2));
            } else {
                WriteAll(fd, r.bytes);
            }
            if (r.keepOpen)
                held_.push_back(fd);
            else
                close(fd);
        }
    }

    std::vector<Reply> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};

inline std::string Ok(const std::string& body, bool withLength = true) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// Bytes that differ from place to place, so that a shifted copy shows.
inline std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace netpeer
