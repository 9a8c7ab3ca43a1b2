// Network handles against real sockets on 127.0.0.1: raw and framed
// transfer, blocks cut and joined by the stream, lying block lengths,
// accepting (also into a full table), closing from either side, auto close.
#include <gtest/gtest.h>

#include <string>

#include "core/handle_table.h"
#include "core/log.h"
#include "core/memory.h"
#include "network/network_local.h"
#include "platform/system.h"
#include "support/net_peer.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace {

using namespace netpeer;

const uint8_t kLoopback[4] = {127, 0, 0, 1};

class Connections : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        g_network.settings = NetworkSettings{0, 1, 1, kNetworkDefaultBlockLimit};
        baseBlocks = g_mem.count;
        listener = Listen(&port);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override {
        NetworkEnd();
        close(listener);
        EXPECT_EQ(g_mem.count, baseBlocks);
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    // The log writes CR LF line ends.
    bool Logged(const char* utf8) const {
        std::string text;
        for (const char* p = utf8; *p; ++p)
            text += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
        return Log().find(Sjis(text)) != std::string::npos;
    }

    // An engine connection to the test's listener and the test's end of it.
    int Connect(int* peer) {
        const int h = ConnectNetWork(kLoopback, port);
        *peer = h >= 0 ? Accept(listener) : -1;
        return h;
    }
    // Pumps until the handle has at least n bytes ready (framed).
    bool WaitLength(int h, int n) {
        return RunUntil([&] { return GetNetWorkDataLength(h) >= n; }, [] { NetworkPump(0); });
    }

    TempDir dir;
    int baseBlocks = 0;
    int listener = -1;
    int port = 0;
};

TEST_F(Connections, RawBytesBothWays) {
    SetNetWorkFramedMode(0);
    int peer = -1;
    const int h = Connect(&peer);
    ASSERT_GE(h, 0);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(HandleType(h), HANDLE_NETWORK);
    EXPECT_EQ(GetNetWorkAcceptState(h), 1);
    EXPECT_EQ(GetNetWorkDataLength(h), 0);
    char buf[16];
    EXPECT_EQ(NetWorkRecv(h, buf, sizeof buf), -1);  // nothing there yet

    ASSERT_TRUE(WriteAll(peer, "hello"));
    ASSERT_TRUE(RunUntil([&] { return GetNetWorkDataLength(h) == 1; }, [] { NetworkPump(0); }));
    EXPECT_EQ(NetWorkRecvToPeek(h, buf, 5), 5);
    EXPECT_EQ(NetWorkRecv(h, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(NetWorkSend(h, "world", 5), 5);
    EXPECT_EQ(ReadUpTo(peer, 5), "world");
    // The same address and port give the connection already made.
    EXPECT_EQ(ConnectNetWork(kLoopback, port), h);
    close(peer);
}

TEST_F(Connections, FramedBlocksCutAndJoinedByTheStream) {
    int peer = -1;
    const int h = Connect(&peer);
    ASSERT_GE(h, 0);
    // A block whose length arrives with part of its body, the rest later:
    // the owner sees the bytes as they come.
    const std::string first = Block("0123456789");
    ASSERT_TRUE(WriteAll(peer, first.substr(0, 7)));
    ASSERT_TRUE(WaitLength(h, 3));
    RunUntil([] { return false; }, [] { NetworkPump(0); }, 50);
    EXPECT_EQ(GetNetWorkDataLength(h), 3);
    ASSERT_TRUE(WriteAll(peer, first.substr(7)));
    ASSERT_TRUE(WaitLength(h, 10));
    // Several blocks in one write, one of them empty.
    ASSERT_TRUE(WriteAll(peer, Block("ab") + Block("") + Block("cde")));
    ASSERT_TRUE(WaitLength(h, 15));

    char buf[32] = {};
    EXPECT_EQ(NetWorkRecv(h, buf, 16), -1);  // more than stored: nothing taken
    EXPECT_EQ(GetNetWorkDataLength(h), 15);
    EXPECT_EQ(NetWorkRecvToPeek(h, buf, 3), 0);
    EXPECT_EQ(NetWorkRecv(h, buf, 15), 0);
    EXPECT_EQ(std::string(buf, 15), "0123456789abcde");
    EXPECT_EQ(GetNetWorkDataLength(h), 0);

    // Sends: each block carries what was queued when its length went out;
    // the peer sees the bytes in order either way.
    EXPECT_EQ(NetWorkSend(h, "abc", 3), 0);
    EXPECT_EQ(NetWorkSend(h, "de", 2), 0);
    std::string stream;
    for (int i = 0; i < 2 && stream.size() < 5; ++i) {
        const std::string head = ReadUpTo(peer, 4);
        ASSERT_EQ(head.size(), 4u);
        const uint32_t n = static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1])
                                                                     << 8;
        stream += ReadUpTo(peer, n);
    }
    EXPECT_EQ(stream, "abcde");
    close(peer);
}

TEST_F(Connections, LargeFramedTransfersBothWays) {
    int peer = -1;
    const int h = Connect(&peer);
    ASSERT_GE(h, 0);
    const std::string big = Pattern(3 * 1024 * 1024);
    std::thread writer([&] { WriteAll(peer, Block(big)); });
    ASSERT_TRUE(WaitLength(h, static_cast<int>(big.size())));
    writer.join();
    std::string got(big.size(), '\0');
    ASSERT_EQ(NetWorkRecv(h, got.data(), static_cast<int>(got.size())), 0);
    EXPECT_TRUE(got == big);

    // Queued faster than the socket takes it: sent as the buffer drains.
    ASSERT_EQ(NetWorkSend(h, big.data(), static_cast<int>(big.size())), 0);
    std::string echoed;
    std::thread reader([&] {
        while (echoed.size() < big.size()) {
            const std::string head = ReadUpTo(peer, 4);
            if (head.size() < 4) break;
            uint32_t n = 0;
            for (int i = 0; i < 4; ++i)
                n |= static_cast<uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
            echoed += ReadUpTo(peer, n);
        }
    });
    RunUntil([&] { return g_network.run.records[HandleIndex(h)]->sendRing.length == 0; },
             [] { NetworkPump(0); });
    reader.join();
    EXPECT_TRUE(echoed == big);
    close(peer);
}

TEST_F(Connections, LyingBlockLengthsFailTheHandle) {
    const struct {
        uint32_t length;
        int limit;
        const char* text;
    } cases[] = {
        {0x80000000u, kNetworkDefaultBlockLimit,  // "negative" as a signed length
         "受信ブロックの長さ 2147483648 byte が上限の 16777216 byte を超えています"},
        {0xFFFFFFFFu, kNetworkDefaultBlockLimit,
         "受信ブロックの長さ 4294967295 byte が上限の 16777216 byte を超えています"},
        {0x7FFFFFF0u, 0x7FFFFFFF,  // allowed, but no ring that large can be made
         "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 2147483632 "
         "byte)"},
    };
    for (const auto& c : cases) {
        SetNetWorkBlockLimit(c.limit);
        int peer = -1;
        const int h = Connect(&peer);
        ASSERT_GE(h, 0);
        std::string head(4, '\0');
        for (int i = 0; i < 4; ++i) head[i] = static_cast<char>(c.length >> (8 * i));
        ASSERT_TRUE(WriteAll(peer, head + "xyz"));
        ASSERT_TRUE(RunUntil([&] { return g_network.run.records[HandleIndex(h)]->error == 1; },
                             [] { NetworkPump(0); }));
        EXPECT_TRUE(Logged(c.text)) << c.text;
        char buf[4];
        EXPECT_EQ(NetWorkRecv(h, buf, 1), -1);
        EXPECT_TRUE(Logged("このネットワークハンドルにはエラーが発生しています in NetWorkRecv\n"));
        EXPECT_EQ(GetNetWorkAcceptState(h), -1);
        EXPECT_TRUE(Logged(
            "このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n"));
        // The pump's close check takes a failed handle away.
        NetworkPump(1);
        EXPECT_EQ(NetRecordOf(h), nullptr);
        EXPECT_EQ(ReadToClose(peer), "");
        close(peer);
    }
}

TEST_F(Connections, ClosesFromEitherSideAndAutoClose) {
    // The peer closes: state 0 once, then the pump closes the handle.
    int peer = -1;
    int h = Connect(&peer);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(WriteAll(peer, Block("last")));
    close(peer);
    ASSERT_TRUE(RunUntil([&] { return GetNetWorkAcceptState(h) == 0; }, [] { NetworkPump(0); }));
    NetworkPump(1);  // unread data keeps the record
    ASSERT_NE(NetRecordOf(h), nullptr);
    char buf[4];
    EXPECT_EQ(NetWorkRecv(h, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "last");
    NetworkPump(1);
    EXPECT_EQ(NetRecordOf(h), nullptr);
    EXPECT_EQ(g_network.run.liveCount, 0);

    // Without auto close the owner closes it.
    SetNetWorkAutoClose(0);
    h = Connect(&peer);
    ASSERT_GE(h, 0);
    close(peer);
    ASSERT_TRUE(RunUntil([&] { return GetNetWorkAcceptState(h) == 0; }, [] { NetworkPump(0); }));
    NetworkPump(1);
    ASSERT_NE(NetRecordOf(h), nullptr);
    EXPECT_EQ(CloseNetWork(h), 0);
    EXPECT_EQ(CloseNetWork(h), -1);
    EXPECT_TRUE(Logged("有効なネットワークハンドルではありません in CloseNetWork\n"));

    // This side closes: queued blocks go out first, then the peer sees the end.
    h = Connect(&peer);
    ASSERT_GE(h, 0);
    ASSERT_EQ(NetWorkSend(h, "bye", 3), 0);
    EXPECT_EQ(CloseNetWork(h), 0);
    EXPECT_EQ(ReadToClose(peer), Block("bye"));
    close(peer);
    EXPECT_EQ(GetNetWorkDataLength(h), -1);
    EXPECT_TRUE(Logged("有効なネットワークハンドルではありません in GetNetWorkDataLength\n"));
}

TEST_F(Connections, PeerVanishingMidBlock) {
    int peer = -1;
    const int h = Connect(&peer);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(WriteAll(peer, Block("whole") + Block(std::string(100, 'x')).substr(0, 40)));
    close(peer);
    ASSERT_TRUE(RunUntil([&] { return GetNetWorkAcceptState(h) == 0; }, [] { NetworkPump(0); }));
    EXPECT_EQ(GetNetWorkDataLength(h), 41);  // the whole block and what came of the other
    char buf[41];
    EXPECT_EQ(NetWorkRecv(h, buf, 41), 0);
    EXPECT_EQ(std::string(buf, 41), "whole" + std::string(36, 'x'));
    const uint32_t start = SysTickMs();
    EXPECT_EQ(CloseNetWork(h), 0);
    EXPECT_LT(SysTickMs() - start, 500u);  // no wait for a body that cannot come
}

TEST_F(Connections, AcceptsAndRefusesWhenTheTableIsFull) {
    ASSERT_EQ(ListenNetWork(0), 0);
    const int enginePort = GetListenNetWorkPort();
    ASSERT_GT(enginePort, 0);
    EXPECT_EQ(ListenNetWork(0), -1);  // one listening socket

    const int a = netpeer::Connect(enginePort);
    const int b = netpeer::Connect(enginePort);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(RunUntil([&] { return g_network.run.liveCount == 2; }, [] { NetworkPump(0); }));
    const int first = TakeNewNetWork();
    const int second = TakeNewNetWork();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(TakeNewNetWork(), -1);
    EXPECT_EQ(g_network.run.records[HandleIndex(first)]->accepted, 1);
    EXPECT_EQ(GetNetWorkAcceptState(first), 1);
    ASSERT_TRUE(WriteAll(a, Block("to-first")));
    ASSERT_TRUE(RunUntil(
        [&] { return GetNetWorkDataLength(first) == 8 || GetNetWorkDataLength(second) == 8; },
        [] { NetworkPump(0); }));

    // Every slot taken: the new connection is taken and closed at once.
    static SocketRecord dummy{};
    struct Emptied {
        ~Emptied() {
            for (int i = 0; i < kNetworkSlots - 1; ++i)
                if (g_network.run.records[i] == &dummy) g_network.run.records[i] = nullptr;
        }
    } emptied;
    for (int i = 0; i < kNetworkSlots - 1; ++i)
        if (!g_network.run.records[i]) g_network.run.records[i] = &dummy;
    const int c = netpeer::Connect(enginePort);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(RunUntil(
        [&] { return Logged("空きソケットデータがなかったので accept を拒否しました \n"); },
        [] { NetworkPump(0); }));
    EXPECT_EQ(ReadToClose(c), "");
    EXPECT_EQ(ConnectNetWork(kLoopback, port), -1);
    EXPECT_TRUE(Logged("ソケットに空きがありません\n"));
    close(a);
    close(b);
    close(c);
}

TEST_F(Connections, ConnectFailuresAndDefaultPort) {
    // Nothing listens: refused, logged with the address, record undone.
    close(listener);
    listener = -1;
    EXPECT_EQ(ConnectNetWork(kLoopback, port), -1);
    EXPECT_TRUE(Logged("ネットワークログ。127.0.0.1 への接続に失敗しました。\n"));
    EXPECT_EQ(g_network.run.live, nullptr);
    EXPECT_EQ(ConnectNetWork(kLoopback, 70000), -1);

    // Port -1 is 10001.
    int defaultPort = 0;
    const int l = Listen(&defaultPort, kNetworkDefaultPort);
    if (l < 0) GTEST_SKIP() << "port 10001 is taken on this machine";
    const int h = ConnectNetWork(kLoopback, -1);
    EXPECT_GE(h, 0);
    const int peer = Accept(l);
    EXPECT_GE(peer, 0);
    close(peer);
    close(l);
}

TEST_F(Connections, ResolvesAddressesWithoutLookups) {
    uint8_t a[4];
    EXPECT_EQ(ResolveHost("127.0.0.1", a), 0);
    EXPECT_EQ(memcmp(a, kLoopback, 4), 0);
    EXPECT_EQ(ResolveHost("10.1.2.3", a), 0);  // no reverse record needed
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[3], 3);
    EXPECT_EQ(ResolveHost("localhost", a), 0);
    EXPECT_EQ(memcmp(a, kLoopback, 4), 0);
    EXPECT_EQ(ResolveHost("no-such-host.invalid", a), -1);
    EXPECT_EQ(ResolveHost("", a), -1);
    // Start-up found an address of this machine.
    EXPECT_NE(g_network.run.localAddress[0], 0);
    EXPECT_TRUE(Logged("ネットワーク関連を初期化します\n"));
    EXPECT_TRUE(Logged("\t初期化を完了しました \n"));
    NetworkEnd();
    EXPECT_TRUE(Logged("ネットワーク関連の終了処理を行います \n"));
    EXPECT_TRUE(Logged("ネットワーク関連の終了処理は完了しました\n"));
}

TEST_F(Connections, BadHandlesAndSizes) {
    ASSERT_EQ(NetworkInit(), 0);
    char buf[4];
    const struct {
        int result;
        const char* text;
    } cases[] = {
        {NetWorkRecv(-1, buf, 1), "有効なネットワークハンドルではありません in NetWorkRecv\n"},
        {NetWorkRecvToPeek(HandleMake(HANDLE_GRAPH, 0, 0), buf, 1),
         "有効なネットワークハンドルではありません in NetWorkRecvToPeek\n"},
        {NetWorkSend(HandleMake(HANDLE_NETWORK, 5, 4096), "x", 1),
         "有効なネットワークハンドルではありません in NetWorkSend\n"},
        {GetNetWorkAcceptState(12345),
         "有効なネットワークハンドルではありません in GetNetWorkAcceptState\n"},
        {RecvSocket(-7), "有効なネットワークハンドルではありません in RecvSocket\n"},
        {SendSocket(-7), "有効なネットワークハンドルではありません in SendSocket\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, -1) << c.text;
        EXPECT_TRUE(Logged(c.text)) << c.text;
    }
    int peer = -1;
    const int h = Connect(&peer);
    ASSERT_GE(h, 0);
    EXPECT_EQ(NetWorkRecv(h, buf, -1), -1);
    EXPECT_EQ(NetWorkSend(h, nullptr, 4), -1);
    // A stale handle: same slot, older check number.
    CloseNetWork(h);
    close(peer);
    const int again = Connect(&peer);
    ASSERT_GE(again, 0);
    EXPECT_EQ(HandleIndex(again), HandleIndex(h));
    EXPECT_EQ(GetNetWorkAcceptState(h), -1);
    EXPECT_EQ(GetNetWorkAcceptState(again), 1);
    close(peer);
}

TEST_F(Connections, EchoAnswersAfterThePeerStopsSending) {
    // The peer sends, ends its sending side and waits for the answer: the
    // answer may still go out after the close notice.
    SetNetWorkAutoClose(0);
    int peer = -1;
    const int h = Connect(&peer);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(WriteAll(peer, Block("ping")));
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(RunUntil([&] { return GetNetWorkAcceptState(h) == 0; }, [] { NetworkPump(0); }));
    char buf[4];
    ASSERT_EQ(NetWorkRecv(h, buf, 4), 0);
    EXPECT_EQ(NetWorkSend(h, buf, 4), 0);
    EXPECT_EQ(CloseNetWork(h), 0);
    EXPECT_EQ(ReadToClose(peer), Block("ping"));
    close(peer);
}

}  // namespace
