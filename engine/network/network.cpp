// Network handles: connections over the platform's sockets, their notices,
// and the framed mode's movers between sockets and rings.
#include <cstdio>
#include <cstring>

#include "core/handle_table.h"
#include "core/log.h"
#include "core/memory.h"
#include "network/network_local.h"
#include "platform/system.h"

namespace {

// One less than the size of run.records, so FirstFreeSlot leaves the last slot alone, while
// NetRecordOf and NetworkEnd still cover the whole array.
constexpr int kNewSlots = kNetworkSlots - 1;  // new records take 0..4095
// Bounds each wait separately: CloseNetWork times its receive wait and FlushSend starts a clock of
// its own, so one close can take about two seconds.
constexpr int kCloseWaitMs = 1000;
constexpr int kNoticeBatch = 64;

// Acts as a 0 or 1 flag: a DispatchNotices reached from inside a dispatch returns at once, without
// polling or waiting.
int g_pumpDepth = 0;  // NetworkPump is dispatching notices

constexpr char kNotValidClose[] = "有効なネットワークハンドルではありません in CloseNetWork\n";

// A stored value of zero or less counts as unset and gives the default, so both Connect and
// GetNetWorkConnectTimeout see the timeout really in force.
int ConnectTimeoutMs() {
    return g_network.settings.connectTimeoutMs > 0 ? g_network.settings.connectTimeoutMs
                                                   : kNetworkDefaultConnectTimeoutMs;
}

// Dispatches the notices there are, waiting up to waitMs for the first.
void DispatchNotices(int waitMs) {
    if (g_pumpDepth) return;
    g_pumpDepth = 1;
    SockNotice notices[kNoticeBatch];
    // Only the first poll may wait; the later ones just empty the queue. Sixteen rounds of 64
    // notices put a ceiling of 1024 on one call, so a steady stream of notices can't hold the
    // caller forever.
    for (int round = 0; round < 16; ++round) {
        const int n = SockPollNotices(notices, kNoticeBatch, round == 0 ? waitMs : 0);
        for (int i = 0; i < n; ++i)
            OnSocketEvent(notices[i].socket, notices[i].event, notices[i].error);
        if (n < kNoticeBatch) break;
    }
    g_pumpDepth = 0;
}

// One step of a bounded wait: notices for up to 1 ms; the manual clock (tests)
// moves on by that millisecond so that every wait ends.
void WaitStep() {
    DispatchNotices(1);
    if (SysClockIsManual()) SysClockAdvance(1);
}

// New records go in at the head, so the list runs from newest to oldest. TakeNewNetWork depends on
// that order.
void Link(SocketRecord* r) {
    NetworkRun& run = g_network.run;
    r->prev = nullptr;
    r->next = run.live;
    if (run.live) run.live->prev = r;
    run.live = r;
}

// The head is moved only when r really is the head; a record that is in neither position leaves
// run.live untouched.
void Unlink(SocketRecord* r) {
    NetworkRun& run = g_network.run;
    if (r->prev)
        r->prev->next = r->next;
    else if (run.live == r)
        run.live = r->next;
    if (r->next) r->next->prev = r->prev;
    r->prev = r->next = nullptr;
}

// Takes the lowest free index, so a slot is soon used again after a close. What tells the old
// handle from the new one is the check number, not the slot.
int FirstFreeSlot() {
    for (int i = 0; i < kNewSlots; ++i)
        if (!g_network.run.records[i]) return i;
    return -1;
}

// A new record in slot, linked, not yet named by a handle.
SocketRecord* MakeRecord(int slot) {
    // The zeroed memory is what starts the rings, pending counts and state flags at 0; only fields
    // that need another value are set below.
    auto* r =
        static_cast<SocketRecord*>(EngineAllocZero(sizeof(SocketRecord), "QvNetwork", __LINE__));
    if (!r) return nullptr;
    r->inUse = 1;
    // The mode is copied at creation, so SetNetWorkFramedMode and SetNetWorkAutoClose affect later
    // records and never switch a connection that is already open.
    r->framed = g_network.settings.framed;
    r->autoClose = g_network.settings.autoClose;
    r->socket = kSockNone;
    // A handle of -1 marks a record still being set up. The reuse search, TakeNewNetWork and the
    // closing pass of NetworkPump skip it, but OnSocketEvent can already find it through the list
    // by its socket.
    r->handle = -1;
    Link(r);
    g_network.run.records[slot] = r;
    return r;
}

// Gives a finished record its check number and handle.
int NameRecord(SocketRecord* r, int slot) {
    NetworkRun& run = g_network.run;
    r->check = run.checkCounter;
    // The counter wraps to 0 after kHandleCheckMax. If slot 3 was named with check 7 and is filled
    // again with check 8, the old handle no longer equals the record's handle and NetRecordOf
    // refuses it.
    run.checkCounter = run.checkCounter >= kHandleCheckMax ? 0 : run.checkCounter + 1;
    r->handle = HandleMake(HANDLE_NETWORK, r->check, slot);
    // Counted only once a record is named. CloseNetWork takes the count back, whereas DropRecord
    // on an unnamed record must leave it alone.
    run.liveCount += 1;
    return r->handle;
}

// Undoes a record: socket, rings, list, slot.
void DropRecord(SocketRecord* r, int slot) {
    if (r->socket != kSockNone) SockClose(r->socket);
    RingFree(&r->recvRing);
    RingFree(&r->sendRing);
    Unlink(r);
    if (g_network.run.records[slot] == r) g_network.run.records[slot] = nullptr;
    EngineFree(r);
}

// The checks every handle operation starts with: the record, or null after
// the operation's log line.
SocketRecord* Checked(int handle, const char* notValid, const char* failed) {
    if (!g_network.run.started) {
        LogAdd(notValid);
        return nullptr;
    }
    // Pending notices are handled before the lookup, so a close or a receive error that has just
    // arrived already shows in this call. The argument 0 keeps the pump from closing records here.
    NetworkPump(0);
    SocketRecord* r = NetRecordOf(handle);
    if (!r || !r->inUse) {
        LogAdd(notValid);
        return nullptr;
    }
    if (r->error) {
        LogAdd(failed);
        return nullptr;
    }
    return r;
}

uint32_t LoadLe32(const unsigned char* p) {
    // The lowest byte comes first: 2C 01 00 00 gives 0x012C, or 300. The top byte is cast before
    // its shift because a value of 128 or more would not fit a signed int at bit 24.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Moves arrived blocks into the receive ring.
int RecvRecord(SocketRecord* r) {
    NetworkRun& run = g_network.run;
    if (!r->framed || r->socket == kSockNone) return 0;
    // The flag is shared by all records, so a call made while another receive is running gets -1,
    // whichever record it is for.
    if (run.recvBusy) return -1;
    run.recvBusy = 1;
    int result = 0;
    // The bound ends the loop even if the peer keeps complete blocks, including empty ones, coming
    // without a pause.
    for (int blocks = 0; blocks < 1 << 20; ++blocks) {
        if (r->recvPending == 0) {
            unsigned char head[4];
            // The header is only peeked at. With fewer than four bytes there, nothing is consumed
            // and a later call looks at the same bytes again.
            if (SockRecv(r->socket, head, 4, 1) != 4) break;
            // The length is the peer's word: read unsigned and held to the
            // limit before anything is reserved for it.
            const uint32_t length = LoadLe32(head);
            if (length > static_cast<uint32_t>(g_network.settings.blockLimit)) {
                // From here on Checked refuses the handle with its failure line, and NetworkPump
                // with closeCheck set closes the record.
                r->error = 1;
                result = LogAddFormat("受信ブロックの長さ %u byte が上限の %d byte を超えています",
                                      length, g_network.settings.blockLimit);
                break;
            }
            if (RingReserve(&r->recvRing, static_cast<int>(length)) != 0) {
                r->error = 1;
                result = LogAddFormat(
                    "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d "
                    "byte)",
                    static_cast<int>(length));
                break;
            }
            // The header is taken off the socket only now that the ring has room for the block,
            // and recvPending then remembers its length.
            SockRecv(r->socket, head, 4, 0);
            r->recvPending = static_cast<int>(length);
            // An empty block has no body, so the next header is read at once. Falling through
            // would leave got at 0 and end the loop with further blocks still waiting.
            if (length == 0) continue;
        }
        RingBuffer& ring = r->recvRing;
        // A write position at the end must go back to the start, or the room computed below would
        // be 0.
        if (ring.writePos >= ring.capacity) ring.writePos = 0;
        int got = 0;
        while (r->recvPending > 0) {
            // A read can't run past the end of the buffer, so a block that wraps is read in two
            // pieces. With capacity 100, writePos 90 and 30 bytes pending, 10 are read, writePos
            // becomes 0, and then the other 20 follow.
            const int room = ring.capacity - ring.writePos;
            const int want = r->recvPending < room ? r->recvPending : room;
            const int n = SockRecv(r->socket, ring.data + ring.writePos, want, 0);
            if (n <= 0) break;
            ring.writePos = (ring.writePos + n) % ring.capacity;
            ring.length += n;
            r->recvPending -= n;
            got += n;
            // Fewer bytes than asked for means the socket has no more just now; the rest waits in
            // recvPending for the next call.
            if (n < want) break;
        }
        if (got == 0 || r->recvPending > 0) break;
    }
    run.recvBusy = 0;
    return result;
}

// Sends queued bytes as blocks.
int SendRecord(SocketRecord* r) {
    NetworkRun& run = g_network.run;
    if (!r->framed || r->socket == kSockNone) return 0;
    if (r->sendRing.length == 0 && r->sendPending == 0 && r->headerPending == 0) return 0;
    if (run.sendBusy) return -1;
    run.sendBusy = 1;
    RingBuffer& ring = r->sendRing;
    for (;;) {
        if (r->headerPending > 0) {
            // Resumes inside the saved header: if one byte went out earlier, headerPending is 3
            // and sending goes on from headerBytes + 1.
            const int n =
                SockSend(r->socket, r->headerBytes + 4 - r->headerPending, r->headerPending);
            if (n <= 0) break;
            r->headerPending -= n;
            if (r->headerPending > 0) break;
        }
        if (r->sendPending == 0) {
            if (ring.length == 0) break;
            // All that is queued at this moment becomes one block. The length is fixed once its
            // header starts to go out, so bytes added later wait for a block of their own.
            const uint32_t length = static_cast<uint32_t>(ring.length);
            for (int i = 0; i < 4; ++i)
                r->headerBytes[i] = static_cast<unsigned char>(length >> (8 * i));
            const int n = SockSend(r->socket, r->headerBytes, 4);
            if (n <= 0) break;
            // Set even when the header went out only in part, so that the next call finishes those
            // header bytes and goes straight on to the body instead of starting a new header.
            r->sendPending = ring.length;
            if (n < 4) {
                r->headerPending = 4 - n;
                break;
            }
        }
        if (ring.readPos >= ring.capacity) ring.readPos = 0;
        int sent = 0;
        while (r->sendPending > 0) {
            const int room = ring.capacity - ring.readPos;
            const int want = r->sendPending < room ? r->sendPending : room;
            const int n = SockSend(r->socket, ring.data + ring.readPos, want);
            if (n <= 0) break;
            ring.readPos = (ring.readPos + n) % ring.capacity;
            ring.length -= n;
            r->sendPending -= n;
            sent += n;
            if (n < want) break;
        }
        // Goes round again only when the block is complete and more was queued behind it. Say 100
        // bytes were announced, 40 were sent and 50 more were added: the remaining 60 end the
        // block, then the 50 go out under a new header.
        if (sent == 0 || r->sendPending > 0 || ring.length == 0) break;
    }
    run.sendBusy = 0;
    return 0;
}

bool SendQueued(const SocketRecord* r) {
    return r->sendRing.length > 0 || r->sendPending > 0 || r->headerPending > 0;
}

// Sends what is queued, for up to a second.
void FlushSend(SocketRecord* r) {
    const uint32_t start = SysTickMs();
    // Unframed records have no send queue, so they pass straight through. An error or the time
    // limit ends the wait with bytes possibly still queued.
    while (r->framed && SendQueued(r) && !r->error && SysTickMs() - start < kCloseWaitMs) {
        SendRecord(r);
        if (SendQueued(r)) WaitStep();
    }
}

int SlotOf(const SocketRecord* r) {
    return HandleIndex(r->handle);
}

// Starts the module for a call that needs it; -1 while the window closes.
int EnsureStarted() {
    if (g_network.run.started) return 0;
    if (g_networkImports.closeRequested()) return -1;
    return NetworkInit();
}

}  // namespace

SocketRecord* NetRecordOf(int handle) {
    if (!g_network.run.started || handle < 0 || HandleType(handle) != HANDLE_NETWORK)
        return nullptr;
    const int index = HandleIndex(handle);
    if (index >= kNetworkSlots) return nullptr;
    SocketRecord* r = g_network.run.records[index];
    // Comparing the whole handle, not just its slot, rejects a handle whose slot now holds another
    // connection. Records with an error or a closed peer still pass, and CloseNetWork needs that
    // to get rid of them.
    if (!r || r->handle != handle) return nullptr;
    return r;
}

int NetworkLog(const char* text) {
    // Taken first: writing the log may touch the error code. The pieces go
    // out one by one so that each is an engine text of its own.
    const int error = SockLastError();
    LogAdd("ネットワークログ。");
    LogAdd(text);
    return LogAddFormat("[%d]", error);
}

int NetworkInit() {
    NetworkRun& run = g_network.run;
    if (run.started) return 0;
    LogAdd("ネットワーク関連を初期化します\n");
    LogIndent();
    // Check numbers run on across a new start: an old handle stays stale.
    const int nextCheck = run.checkCounter;
    run = {};
    run.checkCounter = nextCheck;
    if (SockLocalAddress(run.localAddress) != 0) {
        const uint8_t loopback[4] = {127, 0, 0, 1};
        memcpy(run.localAddress, loopback, 4);
    }
    if (SockServiceOpen() != 0) {
        LogUnindent();
        return LogAdd("ネットワーク処理用の子ウインドウの作成に失敗しました\n");
    }
    // Set only after the socket service is open, so a failed start leaves the module stopped and
    // the next EnsureStarted tries again.
    run.started = 1;
    LogAdd("初期化を完了しました \n");
    LogUnindent();
    return 0;
}

int NetworkEnd() {
    NetworkRun& run = g_network.run;
    if (!run.started) return 0;
    LogAdd("ネットワーク関連の終了処理を行います \n");
    // Listening stops first because closing a connection can dispatch notices, and an accept among
    // them would add a record while the loop below is clearing the slots.
    StopListenNetWork();
    for (int i = 0; i < kNetworkSlots; ++i) {
        SocketRecord* r = run.records[i];
        if (!r) continue;
        // A record without a handle was never counted as live and can't be found by CloseNetWork,
        // so it is dropped directly.
        if (r->handle >= 0)
            CloseNetWork(r->handle);
        else
            DropRecord(r, i);
    }
    SockServiceClose();
    // Check numbers run on across a new start: an old handle stays stale.
    const int nextCheck = run.checkCounter;
    run = {};
    run.checkCounter = nextCheck;
    LogAdd("ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

int ResolveHost(const char* name, uint8_t address[4]) {
    if (EnsureStarted() != 0) return -1;
    return SockResolve(name, address);
}

namespace {

int Connect(const uint8_t address[4], int port, bool reuse) {
    if (EnsureStarted() != 0) return -1;
    if (port == -1) port = kNetworkDefaultPort;
    if (port < 1 || port > 65535) return LogAddFormat("接続先のポート番号 %d が不正です", port);
    NetworkRun& run = g_network.run;
    // Swaps the two port bytes: port 80, 0x0050, is stored as 0x5000. AcceptNetWork stores peer
    // ports the same way, so peerPort values compare directly.
    const uint16_t netPort = static_cast<uint16_t>((port >> 8 & 0xFF) | (port & 0xFF) << 8);
    if (reuse) {
        // The caller gets the very handle an earlier caller holds. No use count is kept, so one
        // CloseNetWork ends the connection for both.
        for (SocketRecord* r = run.live; r; r = r->next)
            if (r->handle >= 0 && r->connected && !r->error && !r->own && r->peerPort == netPort &&
                memcmp(r->peerAddress, address, 4) == 0)
                return r->handle;
    }

    const int slot = FirstFreeSlot();
    if (slot < 0) return LogAdd("ソケットに空きがありません\n");
    SocketRecord* r = MakeRecord(slot);
    if (!r) return LogAdd("ソケット用のメモリの確保に失敗しました\n");
    r->outgoing = 1;
    // A connection made for one owner (a transfer, OpenNewConnection) is
    // not shared with a later caller of ConnectNetWork.
    r->own = reuse ? 0 : 1;
    memcpy(r->peerAddress, address, 4);
    r->peerPort = netPort;

    r->socket = SockCreateTcp();
    if (r->socket == kSockNone) {
        NetworkLog("WINSOCK.DLLが動作していません、ソケットの作成に失敗しました");
        DropRecord(r, slot);
        return -1;
    }
    // Notices are requested before connecting because the outcome arrives as a kSockConnect
    // notice, which the wait below relies on.
    if (SockSelect(r->socket, kSockRead | kSockWrite | kSockConnect | kSockClose) != 0) {
        NetworkLog("WSAAsyncSelectでエラーが発生しました");
        DropRecord(r, slot);
        return -1;
    }
    if (SockConnect(r->socket, address, port) >= 0) {
        const uint32_t start = SysTickMs();
        // WaitStep dispatches the notices, and OnSocketEvent finds this record by its socket and
        // sets connected or connectFailed. A timeout leaves both at 0 and ends in the failure path
        // below.
        while (!r->connected && !r->connectFailed) {
            if (SysTickMs() - start >= static_cast<uint32_t>(ConnectTimeoutMs())) break;
            WaitStep();
        }
    }
    if (r->connected) return NameRecord(r, slot);
    // The address is formatted into the text, which carries its own line
    // feed before the error code.
    const int error = SockLastError();
    LogAdd("ネットワークログ。");
    LogAddFormat("%d.%d.%d.%d への接続に失敗しました。\n[%d]", address[0], address[1], address[2],
                 address[3], error);
    DropRecord(r, slot);
    return -1;
}

}  // namespace

int ConnectNetWork(const uint8_t address[4], int port) {
    return Connect(address, port, true);
}

// A connection of the caller's own: one found could be another owner's (a
// game's framed connection to the same address and port, for a transfer),
// and the one made is not handed to a later ConnectNetWork either.
int ConnectNetWorkNew(const uint8_t address[4], int port) {
    return Connect(address, port, false);
}

// Takes one waiting connection per call and returns 1, not the handle; the owner fetches the
// handle through TakeNewNetWork.
int AcceptNetWork() {
    NetworkRun& run = g_network.run;
    if (run.listenSocket == kSockNone) return -1;
    const int slot = FirstFreeSlot();
    SocketRecord* r = slot >= 0 ? MakeRecord(slot) : nullptr;
    if (!r) {
        // The waiting connection is taken and closed at once, so the peer
        // learns of the refusal and the next one can be noticed.
        const SockHandle s = SockAccept(run.listenSocket, nullptr, nullptr);
        if (s != kSockNone) SockClose(s);
        return LogAdd(slot < 0 ? "空きソケットデータがなかったので accept を拒否しました \n"
                               : "ソケット用のメモリの確保に失敗しました\n");
    }
    r->connected = 1;
    r->accepted = 1;
    int peerPort = 0;
    r->socket = SockAccept(run.listenSocket, r->peerAddress, &peerPort);
    if (r->socket == kSockNone) {
        NetworkLog("acceptに失敗しました");
        DropRecord(r, slot);
        return -1;
    }
    r->peerPort = static_cast<uint16_t>((peerPort >> 8 & 0xFF) | (peerPort & 0xFF) << 8);
    if (SockSelect(r->socket, kSockRead | kSockWrite | kSockClose) != 0) {
        NetworkLog("WSAAsyncSelectのエラー in AcceptNetWork");
        DropRecord(r, slot);
        return -1;
    }
    // Set only after every step has succeeded, so TakeNewNetWork can't hand out a connection that
    // was only half set up.
    r->fresh = 1;
    NameRecord(r, slot);
    return 1;
}

// Takes over the socket whatever the result: each failing path closes it, either directly or
// through DropRecord once the record holds it. The record is not marked fresh, so only the
// returned handle leads to it.
int AdoptNetWorkSocket(SockHandle s) {
    if (s == kSockNone) return -1;
    if (EnsureStarted() != 0) {
        SockClose(s);
        return -1;
    }
    const int slot = FirstFreeSlot();
    SocketRecord* r = slot >= 0 ? MakeRecord(slot) : nullptr;
    if (!r) {
        SockClose(s);
        return LogAdd(slot < 0 ? "ソケットに空きがありません\n"
                               : "ソケット用のメモリの確保に失敗しました\n");
    }
    r->connected = 1;
    r->socket = s;
    if (SockSelect(s, kSockRead | kSockWrite | kSockClose) != 0) {
        NetworkLog("WSAAsyncSelectでエラーが発生しました");
        DropRecord(r, slot);
        return -1;
    }
    return NameRecord(r, slot);
}

int NetWorkHandleValid(int handle) {
    return NetRecordOf(handle) ? 1 : 0;
}

int CloseNetWork(int handle) {
    SocketRecord* r = NetRecordOf(handle);
    if (!r) return LogAdd(kNotValidClose);
    const uint32_t start = SysTickMs();
    // Gives a block that has arrived only in part up to a second to finish while the peer is still
    // connected. This comes before the flush, which has its own time limit.
    while (r->framed && r->recvPending > 0 && r->connected && !r->error &&
           SysTickMs() - start < kCloseWaitMs) {
        RecvRecord(r);
        if (r->recvPending > 0) WaitStep();
    }
    FlushSend(r);
    const int slot = SlotOf(r);
    DropRecord(r, slot);
    g_network.run.liveCount -= 1;
    return 0;
}

int GetNetWorkAcceptState(int handle) {
    SocketRecord* r =
        Checked(handle, "有効なネットワークハンドルではありません in GetNetWorkAcceptState\n",
                "このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n");
    if (!r) return -1;
    // Records that the owner has now been told of the close. With autoClose set, NetworkPump waits
    // for this mark before it closes the record, so the handle doesn't vanish before the owner has
    // seen the 0.
    if (!r->connected && !r->closeSeen) r->closeSeen = 1;
    return r->connected ? 1 : 0;
}

int GetNetWorkDataLength(int handle) {
    SocketRecord* r =
        Checked(handle, "有効なネットワークハンドルではありません in GetNetWorkDataLength\n",
                "このネットワークハンドルにはエラーが発生しています in GetNetWorkDataLength\n");
    if (!r) return -1;
    RecvRecord(r);
    SendRecord(r);
    // Counts bytes as they reach the ring, including those of a block not yet complete.
    if (r->framed) return r->recvRing.length;
    char one;
    // An unframed record has no ring, so one byte is peeked at: 1 means that something can be
    // read, not how much.
    return SockRecv(r->socket, &one, 1, 1) == 1 ? 1 : 0;
}

namespace {

int Receive(int handle, void* buffer, int size, int peek) {
    const char* notValid = peek ? "有効なネットワークハンドルではありません in NetWorkRecvToPeek\n"
                                : "有効なネットワークハンドルではありません in NetWorkRecv\n";
    const char* failed =
        peek ? "このネットワークハンドルにはエラーが発生しています in NetWorkRecvToPeek\n"
             : "このネットワークハンドルにはエラーが発生しています in NetWorkRecv\n";
    SocketRecord* r = Checked(handle, notValid, failed);
    if (!r) return -1;
    if (size < 0 || (size > 0 && !buffer))
        return LogAddFormat("受信先の指定が不正です (サイズ %d) in %s", size,
                            peek ? "NetWorkRecvToPeek" : "NetWorkRecv");
    RecvRecord(r);
    if (!r->framed) return SockRecv(r->socket, buffer, size, peek);
    const int result = RingTake(&r->recvRing, buffer, size, peek);
    // Moves in whatever has arrived since the first pass. Its result is dropped, but an error it
    // finds stays in the record and fails the next checked call.
    RecvRecord(r);
    return result;
}

}  // namespace

int NetWorkRecv(int handle, void* buffer, int size) {
    return Receive(handle, buffer, size, 0);
}

int NetWorkRecvToPeek(int handle, void* buffer, int size) {
    return Receive(handle, buffer, size, 1);
}

int NetWorkSend(int handle, const void* data, int size) {
    SocketRecord* r =
        Checked(handle, "有効なネットワークハンドルではありません in NetWorkSend\n",
                "このネットワークハンドルにはエラーが発生しています in NetWorkSend\n");
    if (!r) return -1;
    if (size < 0 || (size > 0 && !data))
        return LogAddFormat("送信データの指定が不正です (サイズ %d) in NetWorkSend", size);
    // After the peer's orderly close this side may still answer.
    if (!r->connected && !r->peerEnded) return -1;
    SendRecord(r);
    // The result differs by mode: unframed gives what SockSend returns, while framed gives 0 once
    // the data is queued, even if none of it has left yet.
    if (!r->framed) return SockSend(r->socket, data, size);
    if (RingPut(&r->sendRing, data, size) != 0)
        return LogAddFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", size);
    // Calls and blocks don't match one to one: if an earlier block is stuck, sends of 10 and 20
    // bytes wait together and go out as one block of 30.
    SendRecord(r);
    return 0;
}

int RecvSocket(int handle) {
    SocketRecord* r = Checked(handle, "有効なネットワークハンドルではありません in RecvSocket\n",
                              "このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
    return r ? RecvRecord(r) : -1;
}

int SendSocket(int handle) {
    SocketRecord* r = Checked(handle, "有効なネットワークハンドルではありません in SendSocket\n",
                              "このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    return r ? SendRecord(r) : -1;
}

int SetNetWorkConnectTimeout(int ms) {
    if (ms < 1 || ms > kNetworkMaxConnectTimeoutMs) return -1;
    g_network.settings.connectTimeoutMs = ms;
    return 0;
}

int GetNetWorkConnectTimeout() {
    return ConnectTimeoutMs();
}

int SetNetWorkFramedMode(int flag) {
    g_network.settings.framed = flag ? 1 : 0;
    return 0;
}

int SetNetWorkAutoClose(int flag) {
    g_network.settings.autoClose = flag ? 1 : 0;
    return 0;
}

int SetNetWorkBlockLimit(int bytes) {
    if (bytes <= 0) return LogAddFormat("ブロックの上限 %d byte は不正です", bytes);
    // Read for each incoming header, so unlike the framed and autoClose settings a new limit also
    // applies to connections already open.
    g_network.settings.blockLimit = bytes;
    return 0;
}

int OnSocketEvent(SockHandle s, int event, int error) {
    NetworkRun& run = g_network.run;
    // The listening socket has no record, so it must be handled before the search. Its other
    // events are ignored and count as handled.
    if (s != kSockNone && s == run.listenSocket) return event == kSockAccept ? AcceptNetWork() : 1;
    SocketRecord* r = run.live;
    while (r && r->socket != s) r = r->next;
    if (!r) {
        LogAdd("通信エラー No.1\n");
        return 0;
    }
    switch (event) {
        case kSockRead:
            RecvRecord(r);
            break;
        case kSockWrite:
            // Resumes a block that stopped when the socket would take no more.
            SendRecord(r);
            break;
        case kSockConnect:
            if (error == 0)
                r->connected = 1;
            else
                r->connectFailed = 1;
            break;
        case kSockClose:
            r->connected = 0;
            // Cleared so that the owner has to ask again after this close before automatic closing
            // may take the record.
            r->closeSeen = 0;
            // Only a close without an error counts as orderly; NetWorkSend then still lets this
            // side answer although connected is 0.
            r->peerEnded = error == 0;
            break;
        default:
            break;
    }
    return 1;
}

int NetworkPump(int closeCheck) {
    NetworkRun& run = g_network.run;
    if (!run.started || !SockServiceIsOpen()) return 0;
    if (closeCheck) {
        // Handles are gathered first because CloseNetWork frees records and may dispatch notices
        // that change the list, so closing during the walk would follow dead pointers.
        int doomed[kNoticeBatch];
        for (;;) {
            int n = 0;
            for (SocketRecord* r = run.live; r && n < kNoticeBatch; r = r->next) {
                if (r->handle < 0) continue;
                // A framed record keeps what the owner has not read yet.
                const bool seenClosed = !r->connected && r->closeSeen && r->autoClose &&
                                        (!r->framed || r->recvRing.length == 0);
                // An error is enough by itself; it needs neither autoClose nor the owner having
                // seen the close.
                if (r->error || seenClosed) doomed[n++] = r->handle;
            }
            for (int i = 0; i < n; ++i) CloseNetWork(doomed[i]);
            // A full batch may have left candidates behind, so the list is walked again from its
            // head.
            if (n < kNoticeBatch) break;
        }
    }
    DispatchNotices(0);
    return 0;
}

int NetworkWait(int timeoutMs) {
    if (!g_network.run.started || !SockServiceIsOpen()) return 0;
    DispatchNotices(timeoutMs > 0 ? timeoutMs : 0);
    return 0;
}

int ListenNetWork(int port) {
    if (EnsureStarted() != 0) return -1;
    NetworkRun& run = g_network.run;
    if (run.listenSocket != kSockNone) return LogAdd("既に接続を待ち受けています\n");
    if (port == -1) port = kNetworkDefaultPort;
    // Port 0 is accepted here, unlike in Connect. By socket convention the system then picks a
    // free port, which GetListenNetWorkPort can report.
    if (port < 0 || port > 65535) return LogAddFormat("待ち受けるポート番号 %d が不正です", port);
    const SockHandle s = SockListen(port);
    if (s == kSockNone) return NetworkLog("待ち受けソケットの作成に失敗しました");
    if (SockSelect(s, kSockAccept) != 0) {
        SockClose(s);
        return NetworkLog("WSAAsyncSelectでエラーが発生しました");
    }
    // Stored only once accept notices are set up, so a failed attempt leaves the module not
    // listening and the call can be repeated.
    run.listenSocket = s;
    return 0;
}

int GetListenNetWorkPort() {
    const SockHandle s = g_network.run.listenSocket;
    return s == kSockNone ? -1 : SockBoundPort(s);
}

// Ends only the listening; connections already accepted keep their records and handles.
int StopListenNetWork() {
    NetworkRun& run = g_network.run;
    if (run.listenSocket == kSockNone) return -1;
    SockClose(run.listenSocket);
    run.listenSocket = kSockNone;
    return 0;
}

int TakeNewNetWork() {
    if (!g_network.run.started) return -1;
    NetworkPump(0);
    SocketRecord* oldest = nullptr;
    for (SocketRecord* r = g_network.run.live; r; r = r->next)
        if (r->fresh && r->handle >= 0) oldest = r;
    if (!oldest) return -1;
    // Cleared so that each accepted connection is handed out once.
    oldest->fresh = 0;
    return oldest->handle;
}

int ShutdownNetWorkSend(int handle) {
    SocketRecord* r =
        Checked(handle, "有効なネットワークハンドルではありません in ShutdownNetWorkSend\n",
                "このネットワークハンドルにはエラーが発生しています in ShutdownNetWorkSend\n");
    if (!r) return -1;
    // Queued blocks must go out first, since nothing can be sent after the sending side is shut
    // down.
    FlushSend(r);
    return SockShutdownSend(r->socket) == 0 ? 0 : NetworkLog("送信の終了に失敗しました");
}
