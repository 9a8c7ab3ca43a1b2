// The network's internals: its records and state, the ring buffers and the
// HTTP response helpers its files share.
#pragma once

#include <cstdint>

#include "network/network.h"

// ---------------------------------------------------------------- rings

// Bytes in arrival order; positions equal to the capacity count as 0.
struct RingBuffer {
    unsigned char* data;  // owned, capacity bytes
    int readPos;          // first stored byte
    int writePos;         // where the next byte goes
    int length;           // bytes stored
    int capacity;         // bytes of data
};

// Room for n more bytes: 0, or -1 (logged; the stored bytes stay).
int RingReserve(RingBuffer* ring, int n);
// Appends n bytes: 0, or -1 (logged, nothing appended).
int RingPut(RingBuffer* ring, const void* data, int n);
// Copies n bytes out (and takes them unless peek): 0, or -1 when fewer are stored.
int RingTake(RingBuffer* ring, void* buffer, int n, int peek);
void RingFree(RingBuffer* ring);

// ---------------------------------------------------------------- records

inline constexpr int kNetworkSlots = 4097;  // indexes 0..4096; new records use 0..4095

struct SocketRecord {
    int inUse;          // 1 while the record is live
    int error;          // 1 after a failure that makes the handle unusable
    int connected;      // 1 once connected; 0 after the peer's close
    int closeSeen;      // 1 once the owner asked for the state after the close
    int outgoing;       // made by this side
    int accepted;       // taken from the listening socket
    int framed;         // 1 framed, 0 raw
    int autoClose;      // the pump closes the record once the close was seen
    int check;          // check number of the handle
    int handle;         // the handle itself
    SockHandle socket;  // the socket, kSockNone once closed
    int recvPending;    // bytes of the current incoming block still to come
    RingBuffer recvRing;
    RingBuffer sendRing;
    int sendPending;               // bytes of the current outgoing block still to send
    int headerPending;             // bytes of its 4-byte length not yet sent
    unsigned char headerBytes[4];  // that length, little-endian
    uint8_t peerAddress[4];        // IPv4 address of the peer
    uint16_t peerPort;             // in network byte order
    int connectFailed;             // the connect notice came with an error
    int peerEnded;                 // the peer closed in order (this side may still send)
    int fresh;                     // accepted and not yet handed out by TakeNewNetWork
    int own;                       // made for one owner: never handed out to a later connect
    SocketRecord* prev;            // the list of live records
    SocketRecord* next;
};

struct NetworkSettings {
    int connectTimeoutMs;  // 2000 when 0
    int framed;            // mode of new records (1 framed)
    int autoClose;         // auto close of new records
    int blockLimit;        // largest incoming framed block
};

struct DownloadRecord;

struct DownloadTable {
    DownloadRecord* records[kDownloadMax];
    int count;  // occupied slots
};

struct DownloadSettings {
    char proxyHost[kUrlPartMax + 1];  // empty: no proxy
    int proxyPort;
    int followRedirects;  // 1: a redirect starts the transfer over at its target
    int memoryLimit = kDownloadDefaultMemoryLimit;  // largest body kept in memory, bytes
};

struct NetworkRun {
    int started;
    SocketRecord* records[kNetworkSlots];
    SocketRecord* live;  // newest first
    int liveCount;
    uint8_t localAddress[4];              // from the host's own name, 127.0.0.1 when unknown
    int checkCounter;                     // check number of the next record, 0..2047
    SockHandle listenSocket = kSockNone;  // unless listening
    int recvBusy;                         // RecvSocket is running (no nesting)
    int sendBusy;                         // SendSocket is running
};

struct NetworkState {
    NetworkSettings settings{0, 1, 1, kNetworkDefaultBlockLimit};
    DownloadSettings download{};
    NetworkRun run{};
    DownloadTable downloads{};
};

inline NetworkState g_network{};

// The record of a live handle, or null.
SocketRecord* NetRecordOf(int handle);
// Framed-mode movers between the socket and the rings: 0, or -1.
int RecvSocket(int handle);
int SendSocket(int handle);
// Socket notice dispatch: 1 (or the accept result), 0 for an unknown socket.
int OnSocketEvent(SockHandle s, int event, int error);
// "ネットワークログ。" + text + "[%d]": the engine text and the last socket
// error, logged as one line; -1.
int NetworkLog(const char* text);

// ---------------------------------------------------------------- HTTP

inline constexpr int kResponseLineMax = 255;          // bytes peeked for one line
inline constexpr int kResponseHeaderMax = 64 * 1024;  // the whole header
inline constexpr int64_t kContentLengthMax = 0x7FFFFFFF;

struct ResponseLineState {
    int discarding;               // the current line was too long; its rest goes
    int total;                    // header bytes taken so far
    char kept[kResponseLineMax];  // start of a line too long, returned at its end
};

// One response line without its line feed into line (kResponseLineMax
// bytes): 0, -1 when no whole line has arrived, -2 when the header grew
// past kResponseHeaderMax.
int ReadResponseLine(int handle, char* line, ResponseLineState* st);
// What ReadResponseLine does with peeked bytes, apart from the socket:
// the number of bytes to take (> 0) with *lineDone 1 when they end a line
// (line filled), or 0 to wait.
int ScanResponseLine(const char* peeked, int n, char* line, ResponseLineState* st, int* lineDone);
// The number after a line's first space (other characters before the
// digits skipped, "-" making it negative), or -1 without a space.
int ResponseLineValue(const char* line);
// The value of a "Content-Length:" line: 0..kContentLengthMax, or -1 when
// it is not a plain decimal number in range.
int64_t ParseContentLength(const char* line);
// Where a redirect's "Location:" value points, seen from the URL that was
// asked for: an absolute "http://" URL into out (size bytes with its NUL).
// 0, or -1 for another scheme, an empty value or a result that does not fit.
int ResolveLocation(const char* base, const char* location, char* out, int size);
// A file name reduced to one safe component (no separator, never "." or
// ".."): written to out (kUrlPartMax + 1 bytes).
void SafeFileName(const char* name, char* out);
