// The framed receive path against a peer that sends anything: the bytes
// arrive on a local socket pair in pieces, the peer closes, and what the
// owner takes must be exactly the bodies of the blocks that arrived (the
// last one possibly cut short), or the handle must have failed on a block
// over the limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/network.h"
#include "platform/socket.h"

namespace {

constexpr int kLimit = 1 << 20;

// What an owner should see: the block bodies in order; *overLimit when a
// block's length passes the limit (nothing after it counts).
std::string Expected(const uint8_t* data, size_t size, bool* overLimit) {
    std::string out;
    *overLimit = false;
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t n =
            data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t{data[at + 3]} << 24;
        at += 4;
        if (n > static_cast<uint32_t>(kLimit)) {
            *overLimit = true;
            return out;
        }
        const size_t take = size - at < n ? size - at : n;
        out.append(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 60000) return 0;
    const size_t piece = 1 + data[0] * 16u;
    data += 1;
    size -= 1;
    bool overLimit = false;
    const std::string expected = Expected(data, size, &overLimit);

    SockHandle pair[2];
    if (SockPair(pair) != 0) return 0;
    SetNetWorkFramedMode(1);
    SetNetWorkAutoClose(0);
    SetNetWorkBlockLimit(kLimit);
    const int h = AdoptNetWorkSocket(pair[0]);
    if (h < 0) {
        SockClose(pair[1]);
        return 0;
    }
    std::string got;
    size_t sent = 0;
    bool failed = false;
    for (size_t step = 0; step < 2 * size + 1000; ++step) {
        if (sent < size) {
            const size_t want = size - sent < piece ? size - sent : piece;
            const int n = SockSend(pair[1], data + sent, static_cast<int>(want));
            if (n > 0) sent += static_cast<size_t>(n);
            if (sent == size) SockShutdownSend(pair[1]);
        }
        NetworkPump(0);
        const int length = GetNetWorkDataLength(h);
        if (length < 0) {
            failed = true;
            break;
        }
        if (length > 0) {
            std::string part(static_cast<size_t>(length), '\0');
            if (NetWorkRecv(h, part.data(), length) != 0) abort();
            got += part;
        }
        if (sent == size && length == 0 && GetNetWorkAcceptState(h) == 0 &&
            GetNetWorkDataLength(h) == 0)
            break;
    }
    if (overLimit) {
        if (!failed || got != expected.substr(0, got.size())) abort();
    } else if (failed || got != expected) {
        abort();
    }
    CloseNetWork(h);
    SockClose(pair[1]);
    return 0;
}
