// The public header of the network: TCP connections named by network
// handles, in raw mode (the caller sees the byte stream) or framed mode
// (what the caller sends goes out in length-prefixed blocks, received
// blocks are gathered in a ring), and up to 100 HTTP/1.0 transfers stepped
// by the message pump. Every call here must be made under the call lock.
#pragma once

#include <cstdint>

#include "platform/socket.h"

// ---------------------------------------------------------------- connections

// What the network asks of the layers above it; defaults behave as "no
// window": nothing is closing.
struct NetworkImports {
    int (*closeRequested)();  // 1 once the main window was asked to close
};
inline NetworkImports g_networkImports{[] { return 0; }};

inline constexpr int kNetworkDefaultPort = 10001;
inline constexpr int kNetworkDefaultBlockLimit = 16 * 1024 * 1024;

// Starts the module (once; later calls do nothing): 0, or -1.
int NetworkInit();
// Closes every connection and the listening socket; only when started. 0.
int NetworkEnd();

// IPv4 address of a dotted address, "localhost" or a host name: 0, -1 not
// found, -2 not an IPv4 host.
int ResolveHost(const char* name, uint8_t address[4]);
// Connects to address:port (port -1 is 10001) and waits up to the connect
// time-out: a network handle, or -1. A live connection already made to the
// same address and port is handed out again (its owners share it).
int ConnectNetWork(const uint8_t address[4], int port);
// The same, always with a connection of its own.
int ConnectNetWorkNew(const uint8_t address[4], int port);
// Takes the waiting connection of the listening socket: 1, or -1.
int AcceptNetWork();
// Sends what is queued (up to 1 s), then closes: 0, or -1.
int CloseNetWork(int handle);
// 1 when handle names a live connection, else 0; nothing is logged or changed.
int NetWorkHandleValid(int handle);
// 1 connected, 0 not (any more), -1 for a bad handle.
int GetNetWorkAcceptState(int handle);
// Framed: bytes in the receive ring; raw: 1 when a byte waits, else 0; -1.
int GetNetWorkDataLength(int handle);
// Raw: the bytes recv gave (0 the peer has closed, -1 nothing yet or an
// error); framed: 0 when exactly size bytes were taken, -1 when fewer wait.
int NetWorkRecv(int handle, void* buffer, int size);
int NetWorkRecvToPeek(int handle, void* buffer, int size);
// Raw: the bytes send took, or -1; framed: 0 when queued, or -1.
int NetWorkSend(int handle, const void* data, int size);
// How long a connection attempt may take before it fails, for attempts
// started afterwards (transfers too): 1..kNetworkMaxConnectTimeoutMs ms. 0,
// or -1 for another value.
inline constexpr int kNetworkDefaultConnectTimeoutMs = 2000;
inline constexpr int kNetworkMaxConnectTimeoutMs = 600000;
int SetNetWorkConnectTimeout(int ms);
int GetNetWorkConnectTimeout();
// Settings for connections made afterwards. Always 0.
int SetNetWorkFramedMode(int flag);
int SetNetWorkAutoClose(int flag);

// Connections taken on a port: starts listening (port -1 is 10001, 0 any
// free port): 0, or -1. One listening socket at a time.
int ListenNetWork(int port);
// The port listened on, or -1.
int GetListenNetWorkPort();
// Stops listening: 0, or -1 when nothing listened.
int StopListenNetWork();
// The oldest connection accepted and not yet handed out: its handle, or -1.
int TakeNewNetWork();
// Sends what is queued (up to 1 s) and ends the sending direction; the
// connection stays open for receiving. 0, or -1.
int ShutdownNetWorkSend(int handle);
// Largest block length taken from a framed peer (bytes, > 0): 0, or -1.
int SetNetWorkBlockLimit(int bytes);

// A connected record over a socket that is already connected (a local
// pair in tests, fuzzers and tools); the record owns the socket. A handle,
// or -1 (the socket is closed then).
int AdoptNetWorkSocket(SockHandle s);

// Waits up to timeoutMs for socket notices and dispatches them (tools and
// benchmarks that have no message pump): 0.
int NetworkWait(int timeoutMs);
// Module pump: with closeCheck 1 (the message pump) it first closes failed
// connections and those whose peer closed once the owner has seen it.
int NetworkPump(int closeCheck);

// ---------------------------------------------------------------- HTTP

inline constexpr int kDownloadMax = 100;
// A body taken into memory may be at most this large unless the program
// says otherwise; the server's word never decides what the engine takes.
inline constexpr int kDownloadDefaultMemoryLimit = 64 * 1024 * 1024;
inline constexpr int kUrlPartMax = 127;  // characters of a host, path or file name

enum DownloadMethod { DOWNLOAD_GET = 0, DOWNLOAD_POST = 1, DOWNLOAD_HEAD = 2 };
// Failure details; 4 and 5 are this engine's own.
enum DownloadFailure {
    DOWNLOAD_REFUSED = 0,     // status other than 200/404, or a response that cannot be used
    DOWNLOAD_NOT_FOUND = 1,   // status 404
    DOWNLOAD_NO_MEMORY = 2,   // no memory for the body
    DOWNLOAD_CONNECTION = 3,  // the connection was lost before the end
    DOWNLOAD_FILE_ERROR = 4,  // the output file could not be written
    DOWNLOAD_CANCELLED = 5,   // stopped by the owner
    DOWNLOAD_REDIRECT = 6     // a redirect not followed (off, too many, or elsewhere than http)
};
inline constexpr int kRedirectMax = 5;  // redirects one transfer follows
inline constexpr int kUrlMax = 1024;    // bytes of a whole URL kept by a transfer

// Empties the table (engine start-up). 0.
int ClearDownloads();
// One step of every running transfer (each message-pump pass). 0.
int StepDownloads();
// Ends every transfer (engine shut-down, before NetworkEnd). 0.
int EndAllDownloads();

// Starts a transfer of url: POST sends postSize bytes of postData. The body
// goes to filePath (".part" while it comes; null with toMemory 0 takes the
// name from the URL, in the current folder) or, with toMemory 1, into a
// block kept by the transfer. The transfer's slot (0..99), or -1.
int StartDownload(int method, const char* url, const void* postData, int postSize, int toMemory,
                  const char* filePath);
// The same over an open raw network handle, which the transfer then owns;
// the request names host, target and port as given. Slot, or -1.
int StartDownloadOnHandle(int method, int handle, const char* host, const char* target, int port,
                          const void* postData, int postSize, int toMemory, const char* filePath);

struct DownloadInfo {
    int result;         // -1 running, 0 finished, 2 failed
    int detail;         // DownloadFailure, or -1
    int received;       // body bytes received
    int contentLength;  // from the response, -1 when none came
};
// 0 with *out filled, or -1 for an empty slot.
int GetDownloadInfo(int slot, DownloadInfo* out);
// The body block of a finished memory transfer (kept until EndDownload):
// 0, or -1.
int GetDownloadBody(int slot, const void** data, int* size);
// Stops a running transfer as failed (DOWNLOAD_CANCELLED); 0, or -1.
int CancelDownload(int slot);
// Closes a transfer and frees its slot (a running one is cancelled): 0, -1.
int EndDownload(int slot);
// The proxy every later transfer goes through; null or "" for none. 0, -1.
int SetDownloadProxy(const char* host, int port);
// 1: transfers started from now on follow redirects (301, 302, 303, 307,
// 308; up to kRedirectMax, http only); 0: a redirect fails the transfer
// with DOWNLOAD_REDIRECT. 0, or -1 for another value.
int SetDownloadFollowRedirects(int flag);
// The absolute target of the last redirect the transfer met (followed or
// not) into out (size bytes with its NUL): 0, or -1 when it met none or
// out is too small.
int GetDownloadLocation(int slot, char* out, int size);
// Largest body (bytes, > 0) a transfer started later keeps in memory; a
// larger one fails with DOWNLOAD_NO_MEMORY (logged). Files are not capped.
// 0, or -1.
int SetDownloadMemoryLimit(int bytes);

// URL helpers. SplitUrl: host, path and file name (each kUrlPartMax + 1
// bytes) and the port (-1 when the URL gives none): 0, or -1.
int SplitUrl(const char* url, char* host, char* path, char* fileName, int* port);
// Encodes text in place (capacity bytes with its NUL): spaces become "+",
// other bytes outside the kept set "%XX"; mode 1 also encodes "%", "/" and
// ":"; mode kUrlRequestForm keeps a query ("?", "=", "&" and the other
// characters a path or query may hold) and makes a space "%20". The
// encoded length, or -1 when it would not fit (text unchanged). countOnly
// leaves the text alone and only measures.
inline constexpr int kUrlRequestForm = 2;
int EncodeUrl(char* text, int capacity, int mode, int countOnly);
