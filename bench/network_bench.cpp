// The network over loopback: one HTTP GET of 100 MB into memory by the
// engine's transfer machinery against libcurl fetching the same body from the
// same server, and the round trips of small framed blocks between two engine
// connections.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "network/network.h"

namespace {

// Measures download throughput and small-block round trips on the loopback interface. BodyServer
// answers from its own thread with one body held in memory, 100 MiB long, or 1 MiB when
// QV_BENCH_SMALL starts with 1. HttpGetOurs and HttpGetCurl fetch it once per iteration from the
// shared Server and compare what arrived, so both carry the cost of that comparison in their
// times. EchoFramedOurs does without this server and handles both ends of an engine connection
// from one thread.
size_t BodySize() {
    const char* small = getenv("QV_BENCH_SMALL");
    return (small && small[0] == '1') ? (1u << 20) : (100u << 20);
}

// One body, answered to every GET on a thread of its own (one connection
// at a time, as both clients make them).
class BodyServer {
  public:
    BodyServer() : body_(BodySize(), '\0') {
        // A fixed xorshift sequence gives the same varied bytes in every run, so lost or misplaced
        // data shows up in memcmp. The seed must not be zero, or the state would stay zero.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (char& c : body_) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With the port left at 0 the system chooses a free one, and getsockname reads it back.
        // The socket listens before the thread starts, so an early client waits in the queue.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 16) != 0)
            abort();
        socklen_t len = sizeof at;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        head_ = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(body_.size()) + "\r\n\r\n";
        thread_ = std::thread([this] { Run(); });
    }
    // While idle, Run looks at stop_ about every 20 ms. The listener is closed after the join, so
    // the thread never polls a closed descriptor.
    ~BodyServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body.bin"; }
    const std::string& body() const { return body_; }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            // The request ends with an empty line.
            std::string in;
            char buf[1024];
            // A request may arrive in pieces, so reading goes on until the blank line is in the
            // collected text. The rest is not looked at: any path gets the same body.
            while (in.find("\r\n\r\n") == std::string::npos &&
                   in.find("\n\n") == std::string::npos) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, static_cast<size_t>(n));
            }
            Send(fd, head_.data(), head_.size());
            Send(fd, body_.data(), body_.size());
            close(fd);
        }
    }
    // send may accept part of the data, so the remainder is offered again. MSG_NOSIGNAL turns a
    // client that has gone away into an error return instead of a SIGPIPE that would end the
    // process.
    static void Send(int fd, const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    std::string body_;
    std::string head_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

BodyServer& Server() {
    static BodyServer* s = new BodyServer();  // lives to the end of the run
    return *s;
}

void HttpGetOurs(benchmark::State& state) {
    BodyServer& server = Server();
    const std::string url = server.Url();
    for (auto _ : state) {
        const int slot = StartDownload(DOWNLOAD_GET, url.c_str(), nullptr, 0, 1, nullptr);
        if (slot < 0) {
            state.SkipWithError("the transfer did not start");
            return;
        }
        DownloadInfo info{};
        // What the message pump does, waiting on the sockets between passes.
        while (GetDownloadInfo(slot, &info) == 0 && info.result == -1) {
            NetworkWait(10);
            NetworkPump(1);
            StepDownloads();
        }
        const void* data = nullptr;
        int size = 0;
        // The length is compared before memcmp runs, so a short body is not read past its end.
        // data is used before EndDownload gives up the slot.
        if (info.result != 0 || GetDownloadBody(slot, &data, &size) != 0 ||
            static_cast<size_t>(size) != server.body().size() ||
            memcmp(data, server.body().data(), server.body().size()) != 0) {
            state.SkipWithError("the body differs");
            EndDownload(slot);
            return;
        }
        EndDownload(slot);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(server.body().size()));
}
BENCHMARK(HttpGetOurs)->Name("http_get_100mb/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// data.size() is the room available, while size counts the bytes received.
struct CurlSink {
    std::vector<char> data;
    size_t size = 0;
};

// Returning anything but the number of bytes offered makes libcurl stop with a write error. The
// block is sized up front, so a body of the expected length never reaches the resize.
size_t CurlWrite(char* p, size_t one, size_t n, void* user) {
    auto* sink = static_cast<CurlSink*>(user);
    const size_t bytes = one * n;
    if (sink->size + bytes > sink->data.size()) sink->data.resize((sink->size + bytes) * 2);
    memcpy(sink->data.data() + sink->size, p, bytes);
    sink->size += bytes;
    return bytes;
}

void HttpGetCurl(benchmark::State& state) {
    BodyServer& server = Server();
    const std::string url = server.Url();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        // A block of the announced size, as the engine makes one.
        CurlSink sink;
        sink.data.resize(server.body().size());
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // The server closes after each answer, and a new handle per iteration likewise means one
        // connection per fetch.
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CurlWrite);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        const CURLcode rc = curl_easy_perform(c);
        curl_easy_cleanup(c);
        if (rc != CURLE_OK || sink.size != server.body().size() ||
            memcmp(sink.data.data(), server.body().data(), sink.size) != 0) {
            state.SkipWithError("libcurl's body differs");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(server.body().size()));
}
BENCHMARK(HttpGetCurl)->Name("http_get_100mb/curl")->Unit(benchmark::kMillisecond)->UseRealTime();

// Round trips of 64-byte blocks: a framed connection to the engine's own
// listening socket, the accepted side answering each block.
void EchoFramedOurs(benchmark::State& state) {
    SetNetWorkFramedMode(1);
    SetNetWorkAutoClose(0);
    if (ListenNetWork(0) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    const uint8_t loopback[4] = {127, 0, 0, 1};
    const int client = ConnectNetWork(loopback, GetListenNetWorkPort());
    int server = -1;
    // The accepted side may not exist yet when the connect call returns, so it is polled for, up
    // to 1000 turns.
    for (int i = 0; i < 1000 && server < 0; ++i) {
        NetworkWait(1);
        server = TakeNewNetWork();
    }
    if (client < 0 || server < 0) {
        state.SkipWithError("no connection");
        StopListenNetWork();
        return;
    }
    char block[64];
    memset(block, 'q', sizeof block);
    char got[64];
    for (auto _ : state) {
        NetWorkSend(client, block, sizeof block);
        while (GetNetWorkDataLength(server) < 64) NetworkWait(1);
        // All 64 bytes are waiting before this receive, so one call takes the whole block; the way
        // back works the same.
        NetWorkRecv(server, got, 64);
        NetWorkSend(server, got, 64);
        while (GetNetWorkDataLength(client) < 64) NetworkWait(1);
        NetWorkRecv(client, got, 64);
    }
    // Checks the last round trip alone, which keeps the comparison out of the timing.
    if (memcmp(got, block, sizeof block) != 0) state.SkipWithError("the echo differs");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    CloseNetWork(client);
    CloseNetWork(server);
    StopListenNetWork();
}
BENCHMARK(EchoFramedOurs)->Name("net_echo_framed/ours")->UseRealTime();

}  // namespace
