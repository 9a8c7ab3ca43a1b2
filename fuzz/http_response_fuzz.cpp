// An HTTP response from a server that says anything: the bytes arrive on a
// local socket pair, the server then closes, and the transfer must end (in
// success or failure) within a bounded number of steps. The first byte
// picks GET or HEAD, the second how many bytes go out before each step.
// Redirects are not followed here (that would look up hosts), but their
// "Location:" is still read and resolved for the report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "network/network.h"
#include "platform/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 60000) return 0;
    const int method = data[0] & 1 ? DOWNLOAD_HEAD : DOWNLOAD_GET;
    const size_t piece = 1 + data[1] * 64u;
    data += 2;
    size -= 2;

    SockHandle pair[2];
    if (SockPair(pair) != 0) return 0;
    SetNetWorkFramedMode(0);
    SetNetWorkAutoClose(0);
    const int handle = AdoptNetWorkSocket(pair[0]);
    if (handle < 0) {
        SockClose(pair[1]);
        return 0;
    }
    const int slot = StartDownloadOnHandle(method, handle, "fuzz", "/", 80, nullptr, 0, 1, nullptr);
    if (slot < 0) abort();

    size_t sent = 0;
    bool closed = false;
    DownloadInfo info{};
    for (size_t step = 0; step < 2 * size + 1000; ++step) {
        if (sent < size) {
            const size_t want = size - sent < piece ? size - sent : piece;
            const int n = SockSend(pair[1], data + sent, static_cast<int>(want));
            if (n > 0) sent += static_cast<size_t>(n);
        }
        // Everything sent (an empty response too): the server closes.
        if (sent == size && !closed) {
            SockShutdownSend(pair[1]);
            closed = true;
        }
        char drain[4096];
        while (SockRecv(pair[1], drain, sizeof drain, 0) > 0) {
        }
        NetworkPump(1);
        StepDownloads();
        GetDownloadInfo(slot, &info);
        if (info.result != -1) break;
    }
    // The server has closed and everything was read: nothing may be left running.
    if (info.result == -1) {
        fprintf(stderr, "transfer still running after the server closed\n");
        abort();
    }
    if (info.result == 0 && info.contentLength >= 0 && info.received > info.contentLength) abort();
    EndDownload(slot);
    SockClose(pair[1]);
    return 0;
}
