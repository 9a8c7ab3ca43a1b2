// qvtool http and qvtool net: HTTP transfers and TCP connections through
// the engine's public calls. The tool has no message pump, so it waits on
// the sockets and steps the network itself, under the call lock.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/call_lock.h"
#include "network/network.h"
#include "qv.h"
#include "tools/qvtool/qvtool.h"

namespace {

constexpr int kHttpTimeoutSeconds = 600;

// One pass of what ProcessMessage does for the network, after waiting up to
// waitMs for the sockets.
void Service(int waitMs) {
    // The lock is held through the wait as well as the steps after it. NetworkWait comes first so
    // that the pump finds what has just arrived.
    CallLockGuard lock;
    NetworkWait(waitMs);
    NetworkPump(1);
    StepDownloads();
}

bool ReadWholeFile(const char* path, std::string* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

const char* FailureText(int detail) {
    switch (detail) {
        case HTTP_FAIL_REFUSED:
            return "the server refused the request or answered with something unusable";
        case HTTP_FAIL_NOT_FOUND:
            return "not found (404)";
        case HTTP_FAIL_NO_MEMORY:
            return "no memory for the body";
        case HTTP_FAIL_CONNECTION:
            return "the connection ended before the body did";
        case HTTP_FAIL_FILE:
            return "the output file could not be written";
        case HTTP_FAIL_CANCELLED:
            return "cancelled";
        case HTTP_FAIL_REDIRECT:
            return "redirected (--follow follows up to 5 redirects)";
        default:
            return "unknown";
    }
}

// Returns 2 for a wrong command line, for which RunHttp prints the usage, and 1 for a failure
// whose message is already printed.
int Http(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string verb = argv[1];
    const char* url = argv[2];
    const char* out = "";
    const char* data = nullptr;
    int follow = 0;
    for (int i = 3; i < argc; ++i) {
        if (!strcmp(argv[i], "--follow"))
            follow = 1;
        else if (!strcmp(argv[i], "-o") && i + 1 < argc)
            out = argv[++i];
        else if (!strcmp(argv[i], "--data") && i + 1 < argc)
            data = argv[++i];
        else
            return 2;
    }
    SetHttpFollowRedirects(follow);
    int transfer = -1;
    // Declared outside the post branch so that the bytes passed to StartHttpPost stay alive until
    // the transfer has ended.
    std::string body;
    if (verb == "get") {
        transfer = StartHttpGet(url, out);
    } else if (verb == "post") {
        if (!data) return 2;
        if (data[0] == '@') {
            if (!ReadWholeFile(data + 1, &body)) {
                fprintf(stderr, "qvtool http: cannot read %s\n", data + 1);
                return 1;
            }
        } else {
            body = data;
        }
        transfer = StartHttpPost(url, body.data(), static_cast<int>(body.size()), out);
    } else if (verb == "head") {
        transfer = StartHttpHead(url);
    } else {
        return 2;
    }
    if (transfer < 0) {
        fprintf(stderr, "qvtool http: the transfer of %s could not start\n", url);
        return 1;
    }
    int detail = -1, received = 0, length = -1;
    int state = HTTP_RUNNING;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHttpTimeoutSeconds);
    // Each call also refreshes detail, received and length, so after the loop they belong to the
    // final state.
    while ((state = GetHttpTransferState(transfer, &detail, &received, &length)) == HTTP_RUNNING) {
        // The limit is on the whole transfer, not on a silence: one still receiving after 600 s is
        // cancelled too.
        if (std::chrono::steady_clock::now() > end) {
            CancelHttpTransfer(transfer);
            EndHttpTransfer(transfer);
            fprintf(stderr, "qvtool http: no end after %d s\n", kHttpTimeoutSeconds);
            return 1;
        }
        Service(20);
    }
    char location[1024];
    // Has to come before EndHttpTransfer gives up the handle; the text is copied into location,
    // which is valid only when redirected is true.
    const bool redirected = GetHttpLocation(transfer, location, sizeof location) == 0;
    EndHttpTransfer(transfer);
    if (state != HTTP_FINISHED) {
        fprintf(stderr, "qvtool http: failed, detail %d: %s\n", detail, FailureText(detail));
        if (redirected) fprintf(stderr, "location: %s\n", location);
        return 1;
    }
    if (redirected) printf("location: %s\n", location);
    printf("status: finished\nlength: %d\nbytes: %d\n", length, received);
    return 0;
}

bool ParseMode(const char* arg, int* framed) {
    if (!strcmp(arg, "--framed"))
        *framed = 1;
    else if (!strcmp(arg, "--raw"))
        *framed = 0;
    else
        return false;
    return true;
}

// Sends all of data: framed queues it at once, raw goes as the socket takes it.
bool SendAll(int handle, const char* data, int size, int framed) {
    if (framed) return SendConnectionData(handle, data, size) == 0;
    int sent = 0;
    // A call may take less than offered: with 10 bytes, a first call that takes 4 makes the next
    // one offer 6 from data + 4. Zero or less is fatal only if the connection is gone; otherwise
    // Service waits up to 5 ms before the next try. The round limit ends a send that a stalled
    // peer would hold for good, and sent < size then gives false.
    for (int rounds = 0; sent < size && rounds < 1000000; ++rounds) {
        const int n = SendConnectionData(handle, data + sent, size - sent);
        if (n > 0)
            sent += n;
        else if (GetConnectionState(handle) < 0)
            return false;
        else
            Service(5);
    }
    return sent == size;
}

// What has arrived, appended to out; false once the peer has closed and
// nothing is left.
bool TakeArrived(int handle, int framed, std::string* out) {
    if (framed) {
        const int n = GetConnectionDataLength(handle);
        if (n > 0) {
            // A whole block is taken at once, with a buffer of exactly its length. The answer is
            // true without a look at the state, because more blocks may be waiting.
            std::string block(static_cast<size_t>(n), '\0');
            if (ReceiveConnectionData(handle, block.data(), n) == 0) out->append(block);
            return true;
        }
        if (n < 0) return false;
        if (GetConnectionState(handle) == 1) return true;
        // Closed: blocks that came with the close are still to be taken.
        return GetConnectionDataLength(handle) > 0;
    }
    char buf[65536];
    // In raw mode 0 is the end of the stream, and a negative result means nothing has come yet,
    // unless the connection state is negative too.
    const int n = ReceiveConnectionData(handle, buf, sizeof buf);
    if (n > 0) out->append(buf, static_cast<size_t>(n));
    return n != 0 && GetConnectionState(handle) >= 0;
}

int NetSend(const char* host, int port, int framed) {
    // Both settings are made before the connection exists. With auto close off, each path below
    // closes the handle itself.
    SetConnectionFramedMode(framed);
    SetConnectionAutoClose(0);
    const int h = ConnectToHost(host, port);
    if (h < 0) {
        fprintf(stderr, "qvtool net: cannot connect to %s:%d\n", host, port);
        return 1;
    }
    std::string input;
    char buf[65536];
    // Standard input is read to its end before anything is sent, so a user at a terminal has to
    // end the input first.
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<size_t>(n));
    // EndConnectionSending tells the peer that no more will come while its answer can still be
    // read; a peer that waits for the end would otherwise never reply.
    if (!SendAll(h, input.data(), static_cast<int>(input.size()), framed) ||
        EndConnectionSending(h) != 0) {
        fprintf(stderr, "qvtool net: sending failed\n");
        CloseConnection(h);
        return 1;
    }
    for (;;) {
        std::string got;
        const bool open = TakeArrived(h, framed, &got);
        // Written before the test of open, since the last bytes may come with the close. The wait
        // below is skipped while data keeps coming.
        if (!got.empty()) fwrite(got.data(), 1, got.size(), stdout);
        if (!open) break;
        if (got.empty()) Service(20);
    }
    fflush(stdout);
    CloseConnection(h);
    return 0;
}

int NetEcho(int port, int framed, int count) {
    SetConnectionFramedMode(framed);
    SetConnectionAutoClose(0);
    if (ListenForConnections(port) != 0) {
        fprintf(stderr, "qvtool net: cannot listen on port %d\n", port);
        return 1;
    }
    printf("listening on %d\n", GetListeningPort());
    // Flushed at once because output to a pipe is buffered, and a script waiting for this line
    // would see nothing while the loop runs.
    fflush(stdout);
    std::vector<int> open;
    int done = 0;
    // count is compared with the connections that have ended, not with those accepted; 0 or less
    // runs without end.
    while (count <= 0 || done < count) {
        for (int h; (h = TakeNewConnection()) >= 0;) open.push_back(h);
        bool moved = false;
        // The loop header has no step because erasing moves the next handle into place i. With {5,
        // 6, 7} and 6 closed at i = 1, 7 becomes open[1] and must be looked at next.
        for (size_t i = 0; i < open.size();) {
            std::string got;
            const bool alive = TakeArrived(open[i], framed, &got);
            if (!got.empty()) {
                moved = true;
                // Bytes that came with the close are still echoed, because the close is handled
                // only after this.
                SendAll(open[i], got.data(), static_cast<int>(got.size()), framed);
            }
            if (!alive) {
                CloseConnection(open[i]);
                open.erase(open.begin() + static_cast<long>(i));
                ++done;
                continue;
            }
            ++i;
        }
        if (!moved) Service(20);
    }
    StopListening();
    return 0;
}

int Net(int argc, char** argv) {
    if (argc < 2) return 2;
    // Framed unless --raw is given; of several mode options the last one counts.
    int framed = 1;
    if (!strcmp(argv[1], "send") && argc >= 4) {
        for (int i = 4; i < argc; ++i)
            if (!ParseMode(argv[i], &framed)) return 2;
        return NetSend(argv[2], atoi(argv[3]), framed);
    }
    if (!strcmp(argv[1], "echo") && argc >= 3) {
        int count = 0;
        for (int i = 3; i < argc; ++i) {
            if (!strcmp(argv[i], "--count") && i + 1 < argc)
                count = atoi(argv[++i]);
            else if (!ParseMode(argv[i], &framed))
                return 2;
        }
        return NetEcho(atoi(argv[2]), framed, count);
    }
    return 2;
}

int RunHttp(int argc, char** argv) {
    const int r = Http(argc, argv);
    if (r == 2)
        fprintf(stderr,
                "usage: qvtool http get|post|head URL [--data @FILE] [-o FILE] [--follow]\n");
    return r;
}

// NetSend and NetEcho return 0 or 1, so 2 can only mean a wrong command line.
int RunNet(int argc, char** argv) {
    const int r = Net(argc, argv);
    if (r == 2)
        fprintf(stderr,
                "usage: qvtool net send HOST PORT [--framed|--raw] | echo PORT [--framed|--raw] "
                "[--count N]\n");
    return r;
}

}  // namespace

QVTOOL_COMMAND(
    "http",
    "  http get URL [-o FILE] [--follow]   download (FILE: the URL's name when left out;\n"
    "                                       --follow follows redirects)\n"
    "  http post URL --data @FILE [-o FILE] [--follow]\n"
    "  http head URL [--follow]             status, length\n",
    RunHttp);
QVTOOL_COMMAND("net",
               "  net send HOST PORT [--framed|--raw]  send standard input, print the answer\n"
               "  net echo PORT [--framed|--raw] [--count N]\n",
               RunNet);
