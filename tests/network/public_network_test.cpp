// The public network calls on a running engine: transfers advanced by
// ProcessMessage, connections between two handles of the same program, the
// refusals, and the network's part of the shut-down log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "qv.h"
#include "support/engine_env.h"
#include "support/net_peer.h"

namespace {

using namespace netpeer;

class PublicNetwork : public EngineEnv {
  protected:
    bool Logged(const std::string& utf8) const {
        std::string text;
        for (char c : utf8) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return Log().find(Sjis(text)) != std::string::npos;
    }
};

TEST_F(PublicNetwork, TransfersAndConnectionsThroughTheEngine) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    const std::string body = Pattern(300000);
    HttpServer server({Reply{Ok(body)}, Reply{"HTTP/1.0 404 Not Found\r\n\r\n"}});

    // Into memory, stepped by the message pump.
    int t = StartHttpGet(server.Url("/a.bin").c_str(), nullptr);
    ASSERT_GE(t, 0);
    int detail = 0, received = 0, length = 0;
    ASSERT_TRUE(RunUntil(
        [&] { return GetHttpTransferState(t, &detail, &received, &length) != HTTP_RUNNING; },
        [] { ProcessMessage(); }));
    EXPECT_EQ(GetHttpTransferState(t, &detail, &received, &length), HTTP_FINISHED);
    EXPECT_EQ(detail, -1);
    EXPECT_EQ(received, 300000);
    EXPECT_EQ(length, 300000);
    const void* data = nullptr;
    int size = 0;
    ASSERT_EQ(GetHttpBody(t, &data, &size), 0);
    EXPECT_TRUE(std::string(static_cast<const char*>(data), static_cast<size_t>(size)) == body);
    EXPECT_EQ(EndHttpTransfer(t), 0);
    EXPECT_EQ(EndHttpTransfer(t), -1);
    EXPECT_TRUE(Logged("ダウンロード番号 " + std::to_string(t) + " は有効ではありません\n"));

    // A 404 into a file: failed, nothing left behind.
    t = StartHttpGet(server.Url("/gone.bin").c_str(), "gone.bin");
    ASSERT_GE(t, 0);
    ASSERT_TRUE(
        RunUntil([&] { return GetHttpTransferState(t, nullptr, nullptr, nullptr) != HTTP_RUNNING; },
                 [] { ProcessMessage(); }));
    EXPECT_EQ(GetHttpTransferState(t, &detail, nullptr, nullptr), HTTP_FAILED);
    EXPECT_EQ(detail, HTTP_FAIL_NOT_FOUND);
    EXPECT_EQ(GetHttpBody(t, &data, &size), -1);
    EXPECT_EQ(ReadFileBytes(dir.File("gone.bin")), "");
    EndHttpTransfer(t);

    // A framed connection to this program's own listening port.
    ASSERT_EQ(ListenForConnections(0), 0);
    const int port = GetListeningPort();
    const int client = ConnectToHost("localhost", port);
    ASSERT_GE(client, 0);
    int accepted = -1;
    ASSERT_TRUE(
        RunUntil([&] { return (accepted = TakeNewConnection()) >= 0; }, [] { ProcessMessage(); }));
    EXPECT_EQ(SendConnectionData(client, "ping", 4), 0);
    ASSERT_TRUE(
        RunUntil([&] { return GetConnectionDataLength(accepted) == 4; }, [] { ProcessMessage(); }));
    char buf[4];
    EXPECT_EQ(PeekConnectionData(accepted, buf, 4), 0);
    EXPECT_EQ(ReceiveConnectionData(accepted, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "ping");
    // The client goes; with auto close the accepted side goes too once seen.
    EXPECT_EQ(CloseConnection(client), 0);
    ASSERT_TRUE(
        RunUntil([&] { return GetConnectionState(accepted) == 0; }, [] { ProcessMessage(); }));
    ProcessMessage();
    EXPECT_EQ(GetConnectionState(accepted), -1);
    EXPECT_EQ(StopListening(), 0);

    // Refusals.
    EXPECT_EQ(ConnectToHost(nullptr, 80), -1);
    EXPECT_EQ(ConnectToHost("no-such-host.invalid", 80), -1);
    EXPECT_TRUE(Logged("接続先ホスト no-such-host.invalid が見つかりませんでした\n"));
    EXPECT_EQ(StartHttpGet(nullptr, nullptr), -1);
    EXPECT_EQ(StartHttpPost(server.Url("/").c_str(), nullptr, 10, nullptr), -1);
    EXPECT_EQ(SendConnectionData(-1, "x", 1), -1);
    EXPECT_EQ(SetConnectionBlockLimit(0), -1);
    EXPECT_EQ(SetHttpProxy("a b", 80), -1);
    EXPECT_EQ(GetHttpTransferState(-1, nullptr, nullptr, nullptr), -1);

    // A transfer still running at the end is closed by the shut-down.
    HttpServer silent({Reply{"", true, 0, [](int) {}}});
    ASSERT_GE(StartHttpGet(silent.Url("/x").c_str(), "never.bin"), 0);
    EngineEnd();
    EXPECT_TRUE(Logged("ネットワーク関連の終了処理を行います \n"));
    EXPECT_TRUE(Logged("ネットワーク関連の終了処理は完了しました\n"));
    EXPECT_EQ(ReadFileBytes(dir.File("never.bin.part")), "");
    // The block list written at the end names no block of the network.
    EXPECT_EQ(Log().find("QvNetwork"), std::string::npos);
}

TEST_F(PublicNetwork, RedirectsReportedOrFollowed) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    HttpServer server({Reply{"HTTP/1.0 302 Found\r\nLocation: /b.bin\r\n\r\n"}});
    HttpServer target({Reply{Ok("B")}});
    auto finish = [](int t) {
        RunUntil([&] { return GetHttpTransferState(t, nullptr, nullptr, nullptr) != HTTP_RUNNING; },
                 [] { ProcessMessage(); });
        int detail = 0;
        const int state = GetHttpTransferState(t, &detail, nullptr, nullptr);
        return std::make_pair(state, detail);
    };
    // Off at start: the transfer fails and tells where it was sent.
    int t = StartHttpGet(server.Url("/a.bin").c_str(), nullptr);
    ASSERT_GE(t, 0);
    EXPECT_EQ(finish(t), std::make_pair(int{HTTP_FAILED}, int{HTTP_FAIL_REDIRECT}));
    char url[256];
    ASSERT_EQ(GetHttpLocation(t, url, sizeof url), 0);
    EXPECT_EQ(std::string(url), server.Url("/b.bin"));
    char small[8];
    EXPECT_EQ(GetHttpLocation(t, small, sizeof small), -1);
    EXPECT_TRUE(
        Logged("ダウンロード番号 " + std::to_string(t) + " のリダイレクト先を渡せません\n"));
    EXPECT_EQ(GetHttpLocation(t, nullptr, 10), -1);
    EXPECT_TRUE(Logged("リダイレクト先を受け取る領域が不正です (10)\n"));
    EndHttpTransfer(t);

    // On: the transfer ends at the target.
    EXPECT_EQ(SetHttpFollowRedirects(2), -1);
    EXPECT_TRUE(Logged("リダイレクトの指定が不正です (2)\n"));
    ASSERT_EQ(SetHttpFollowRedirects(1), 0);
    HttpServer chain(
        {Reply{"HTTP/1.0 301 Moved\r\nLocation: " + target.Url("/b.bin") + "\r\n\r\n"}});
    t = StartHttpGet(chain.Url("/a.bin").c_str(), nullptr);
    ASSERT_GE(t, 0);
    EXPECT_EQ(finish(t).first, HTTP_FINISHED);
    const void* data = nullptr;
    int size = 0;
    ASSERT_EQ(GetHttpBody(t, &data, &size), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), "B");
    ASSERT_EQ(GetHttpLocation(t, url, sizeof url), 0);
    EXPECT_EQ(std::string(url), target.Url("/b.bin"));
    EndHttpTransfer(t);
    SetHttpFollowRedirects(0);
    EngineEnd();
}

// ConnectToHost shares one connection among the callers of one address and
// port (a close by one closes it for all); OpenNewConnection gives each
// caller its own, which a later ConnectToHost never hands out.
TEST_F(PublicNetwork, SharedAndOwnConnections) {
    ChangeWindowMode(1);
    ASSERT_EQ(EngineInit(), 0);
    ASSERT_EQ(ListenForConnections(0), 0);
    const int port = GetListeningPort();
    std::vector<int> accepted;
    auto acceptAll = [&](size_t n) {
        return RunUntil(
            [&] {
                for (int h; (h = TakeNewConnection()) >= 0;) accepted.push_back(h);
                return accepted.size() >= n;
            },
            [] { ProcessMessage(); });
    };

    const int shared = ConnectToHost("127.0.0.1", port);
    ASSERT_GE(shared, 0);
    EXPECT_EQ(ConnectToHost("localhost", port), shared);
    const int own = OpenNewConnection("127.0.0.1", port);
    const int own2 = OpenNewConnection("localhost", port);
    ASSERT_GE(own, 0);
    ASSERT_GE(own2, 0);
    EXPECT_NE(own, shared);
    EXPECT_NE(own2, own);
    EXPECT_NE(own2, shared);
    ASSERT_TRUE(acceptAll(3));
    EXPECT_EQ(accepted.size(), 3u);

    // One owner of the shared handle closes it: gone for the other too; the
    // own connections go on, and a new ConnectToHost makes another.
    EXPECT_EQ(CloseConnection(shared), 0);
    EXPECT_EQ(GetConnectionState(shared), -1);
    EXPECT_EQ(GetConnectionState(own), 1);
    const int again = ConnectToHost("127.0.0.1", port);
    ASSERT_GE(again, 0);
    EXPECT_NE(again, own);
    EXPECT_NE(again, own2);
    ASSERT_TRUE(acceptAll(4));

    // Each own connection carries its own bytes.
    EXPECT_EQ(SendConnectionData(own, "mine", 4), 0);
    EXPECT_EQ(SendConnectionData(own2, "yours", 5), 0);
    std::string seen;
    ASSERT_TRUE(RunUntil(
        [&] {
            int total = 0;
            for (int h : accepted) total += std::max(0, GetConnectionDataLength(h));
            return total == 9;
        },
        [] { ProcessMessage(); }));
    for (int h : accepted) {
        const int n = GetConnectionDataLength(h);
        if (n <= 0) continue;
        char buf[16] = {};
        ASSERT_EQ(ReceiveConnectionData(h, buf, n), 0);
        seen += std::string(buf, static_cast<size_t>(n)) + ";";
    }
    EXPECT_TRUE(seen == "mine;yours;" || seen == "yours;mine;") << seen;
    EXPECT_EQ(CloseConnection(own), 0);
    EXPECT_EQ(GetConnectionState(own2), 1);

    // Refusals, with their log lines.
    EXPECT_EQ(OpenNewConnection(nullptr, port), -1);
    EXPECT_EQ(OpenNewConnection("no-such-host.invalid", port), -1);
    EXPECT_EQ(OpenNewConnection("127.0.0.1", 70000), -1);
    EXPECT_TRUE(Logged("接続先ホストが指定されていません\n"));
    EXPECT_TRUE(Logged("接続先ホスト no-such-host.invalid が見つかりませんでした\n"));
    EngineEnd();
}

}  // namespace
