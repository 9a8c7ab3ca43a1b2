// TCP sockets for the network subsystem: non-blocking IPv4 sockets, host
// look-ups, and the notices the network expects (read, write, connect,
// close, accept), found by poll() when the network pumps and handed out
// exactly once each, re-armed the way the engine's socket model re-arms
// them:
//   read    once data (or the peer's close) is waiting; again after the
//           next receive or peek on the socket
//   write   once the connection is up; again after a send was refused for
//           a full buffer and room has come back
//   connect once when an outgoing connection completes, with its error
//   close   once when the peer has closed (or the connection broke) and no
//           data is left before the end
//   accept  once a connection waits on a listening socket; again after the
//           next accept
#pragma once

#include <cstdint>

using SockHandle = int;  // a file descriptor; -1 for none
inline constexpr SockHandle kSockNone = -1;

// Notice bits of SockSelect and SockNotice::event.
inline constexpr int kSockRead = 0x01;
inline constexpr int kSockWrite = 0x02;
inline constexpr int kSockAccept = 0x08;
inline constexpr int kSockConnect = 0x10;
inline constexpr int kSockClose = 0x20;

// Error code (errno) of the last failed call of this service on the calling
// thread; 0 when none failed. kSockWouldBlock marks "nothing to do yet".
int SockLastError();
extern const int kSockWouldBlock;

// The notice service: stands for the network's hidden window. 0, or -1.
int SockServiceOpen();
void SockServiceClose();
int SockServiceIsOpen();

// The machine's own IPv4 address from its host name: 0, or -1 (out zeroed).
int SockLocalAddress(uint8_t out[4]);
// A dotted IPv4 address, "localhost" or a host name into out: 0, -1 when
// not found, -2 when the host has no IPv4 address.
int SockResolve(const char* name, uint8_t out[4]);

// A new non-blocking TCP socket, or kSockNone.
SockHandle SockCreateTcp();
// Starts connecting to address:port (port in host order): 0 connected at
// once, 1 under way (a connect notice follows), -1 failed.
int SockConnect(SockHandle s, const uint8_t address[4], int port);
// A listening socket on every local address at port (0 picks a free one),
// or kSockNone.
SockHandle SockListen(int port);
// The port a socket is bound to (host order), or -1.
int SockBoundPort(SockHandle s);
// Takes a waiting connection: its non-blocking socket, with the peer's
// address and port (host order), or kSockNone.
SockHandle SockAccept(SockHandle listener, uint8_t peerAddress[4], int* peerPort);
// Two connected sockets (a local pair, for tests and tools): 0, or -1.
int SockPair(SockHandle out[2]);
int SockClose(SockHandle s);
// Ends the sending direction; the peer sees the close after the data.
int SockShutdownSend(SockHandle s);

// Bytes received (or peeked), 0 when the peer has closed and nothing is
// left, -1 on error (kSockWouldBlock: nothing there yet).
int SockRecv(SockHandle s, void* buffer, int size, int peek);
// Bytes sent, or -1 (kSockWouldBlock: the buffer is full). Never raises a
// signal when the peer is gone.
int SockSend(SockHandle s, const void* data, int size);

// Chooses the notices of a socket (a mix of the bits above); 0 stops them.
// 0, or -1 when the service is not open or its table is full.
int SockSelect(SockHandle s, int events);

struct SockNotice {
    SockHandle socket;
    int event;  // one notice bit
    int error;  // connect: 0 or the error code; close: 0 or the error
};
// Gathers up to max notices, waiting up to timeoutMs (0: only what is there
// now) for the first: the count.
int SockPollNotices(SockNotice* out, int max, int timeoutMs);
