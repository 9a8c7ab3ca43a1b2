// HTTP transfers against a small server on 127.0.0.1 started by each test:
// GET, POST and HEAD to files and memory, refusals, and servers that close
// early, lie about the length, or send header lines that are too long or
// never end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/handle_table.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "network/network_local.h"
#include "support/download_env.h"
#include "support/net_peer.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace {

using namespace netpeer;

// Adds no members of its own; Run, Body, Logged, Log and dir are used below without being defined
// here. The usual order in a test is StartDownload, Run until the transfer has a result, then the
// checks on DownloadInfo and Body, and EndDownload last, because that gives the slot back.
class Downloads : public DownloadTableTest {};

// Runs each size twice, once into memory and once into a file. Size 0 covers a body that is
// complete as soon as the header ends, and 10 MiB one that has to arrive over many reads.
TEST_F(Downloads, GetSizesToMemoryAndFile) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{10 * 1024 * 1024}}) {
        const std::string body = Pattern(size);
        // One scripted reply serves both requests of this round: the server repeats its last reply
        // once the list is used up.
        HttpServer server({Reply{Ok(body)}});
        // Into memory.
        int slot =
            StartDownload(DOWNLOAD_GET, server.Url("/data.bin").c_str(), nullptr, 0, 1, nullptr);
        ASSERT_GE(slot, 0);
        DownloadInfo info = Run(slot);
        EXPECT_EQ(info.result, 0) << size;
        // A detail of -1 goes with result 0; the DOWNLOAD_ codes appear there when the result is
        // 2.
        EXPECT_EQ(info.detail, -1);
        EXPECT_EQ(info.received, static_cast<int>(size));
        EXPECT_EQ(info.contentLength, static_cast<int>(size));
        // Comparing inside EXPECT_TRUE keeps gtest from printing both bodies, up to 10 MiB each,
        // when they differ.
        EXPECT_TRUE(Body(slot) == body) << size;
        EXPECT_EQ(EndDownload(slot), 0);

        // Into a file, under its own name once complete.
        const std::string path = dir.File("out.bin");
        slot = StartDownload(DOWNLOAD_GET, server.Url("/data.bin").c_str(), nullptr, 0, 0,
                             path.c_str());
        ASSERT_GE(slot, 0);
        // The .part file exists before anything has been pumped, so the start itself creates it. A
        // path that cannot be opened would therefore show up at the start and not in mid-transfer.
        EXPECT_TRUE(std::filesystem::exists(path + ".part"));
        info = Run(slot);
        EXPECT_EQ(info.result, 0);
        EXPECT_TRUE(ReadFileBytes(path) == body) << size;
        // The temporary name has to be gone once the body stands under the real one; a copy left
        // behind would mean the file was not renamed.
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
        EndDownload(slot);
        // Without this the next size would begin with the previous body already lying under the
        // final name.
        std::filesystem::remove(path);

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The whole request is compared, so an added header, another order or a bare line feed
        // fails here. The port is part of Host because the test server does not listen on a fixed
        // one.
        EXPECT_EQ(requests[0], "GET /data.bin HTTP/1.0\r\nHost: 127.0.0.1:" +
                                   std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
    }
}

// Covers answers that are no success: 404 has a detail of its own, 500 falls under
// DOWNLOAD_REFUSED, and a first line that is not HTTP counts as status -1, which is also the
// number the log shows.
TEST_F(Downloads, StatusRefusals) {
    const struct {
        const char* reply;
        int detail;
        int status;
    } cases[] = {
        {"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", DOWNLOAD_NOT_FOUND, 404},
        {"HTTP/1.0 500 Oops\r\n\r\n", DOWNLOAD_REFUSED, 500},
        {"garbage\r\n\r\n", DOWNLOAD_REFUSED, -1},
    };
    for (const auto& c : cases) {
        HttpServer server({Reply{c.reply}});
        const std::string path = dir.File("refused.bin");
        const int slot =
            StartDownload(DOWNLOAD_GET, server.Url("/x").c_str(), nullptr, 0, 0, path.c_str());
        ASSERT_GE(slot, 0);
        const DownloadInfo info = Run(slot);
        EXPECT_EQ(info.result, 2) << c.reply;
        EXPECT_EQ(info.detail, c.detail) << c.reply;
        EXPECT_TRUE(Logged("接続に失敗しました (戻り値:" + std::to_string(c.status) + ")\n"))
            << c.reply;
        // The start has already made the .part file, so a refusal must delete it as well as never
        // create the final name. The "no!" body of the 404 must not end up in either.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
        EndDownload(slot);
    }
}

// Tells apart the ways a body can end. With a Content-Length the count decides: 10 bytes of an
// announced 100 is a lost connection, while 10 bytes against an announced 4 gives "0123" and
// success. Without one, the close is the normal end.
TEST_F(Downloads, ServersThatCloseEarlyOrLie) {
    const std::string ten = "0123456789";
    const struct {
        Reply reply;
        int result;
        int detail;
        // Null for the failing cases, where the body is not compared.
        const char* body;
    } cases[] = {
        // No length: the close ends the body.
        {Reply{Ok(ten, false)}, 0, -1, "0123456789"},
        // Announced 0: done at the empty line.
        {Reply{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, 0, -1, ""},
        // Fewer bytes than announced.
        {Reply{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + ten}, 2, DOWNLOAD_CONNECTION,
         nullptr},
        // Closed in the middle of the header.
        {Reply{"HTTP/1.0 200 OK\r\nContent-Le"}, 2, DOWNLOAD_CONNECTION, nullptr},
        // More than announced: the transfer ends at the length, the connection open.
        {Reply{"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n" + ten, true}, 0, -1, "0123"},
        // Lengths that cannot be.
        {Reply{"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n" + ten}, 2, DOWNLOAD_REFUSED,
         nullptr},
        {Reply{"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999\r\n\r\n" + ten}, 2,
         DOWNLOAD_REFUSED, nullptr},
        // The body arrives in two pieces with a pause.
        {Reply{Ok(ten), false, 50}, 0, -1, "0123456789"},
    };
    for (const auto& c : cases) {
        HttpServer server({c.reply});
        const int slot =
            StartDownload(DOWNLOAD_GET, server.Url("/x").c_str(), nullptr, 0, 1, nullptr);
        ASSERT_GE(slot, 0);
        const DownloadInfo info = Run(slot);
        EXPECT_EQ(info.result, c.result) << c.reply.bytes;
        EXPECT_EQ(info.detail, c.detail) << c.reply.bytes;
        if (c.body) {
            EXPECT_EQ(Body(slot), c.body);
        }
        EndDownload(slot);
    }
    // Looked for once after the loop; it belongs to the cases announcing -5 and 99999999999999,
    // which end as DOWNLOAD_REFUSED and not as a lost connection.
    EXPECT_TRUE(Logged("Content-Length の値が不正です\n"));
}

TEST_F(Downloads, OverlongAndEndlessHeaders) {
    // A 10 KB header line is cut and passed over.
    const std::string longLine = "X-Long: " + std::string(10 * 1024, 'a') + "\r\n";
    HttpServer server({Reply{"HTTP/1.0 200 OK\r\n" + longLine + "Content-Length: 2\r\n\r\nok"},
                       Reply{"", true, 0, [](int fd) {
                                 // This callback writes to the socket itself in place of canned
                                 // reply bytes, which is why the reply's text is empty.
                                 std::string head = "HTTP/1.0 200 OK\r\n";
                                 WriteAll(fd, head);
                                 // Header lines without end, until the client goes.
                                 const std::string line =
                                     "X-More: " + std::string(100, 'b') + "\r\n";
                                 // The count bounds the server thread: a line is 8 + 100 + 2 = 110
                                 // bytes, so at most 220,000 bytes go out. The client has to give
                                 // up on the header before that, or no further data would come to
                                 // trigger the refusal.
                                 for (int i = 0; i < 2000; ++i)
                                     if (!WriteAll(fd, line)) break;
                             }}});
    int slot = StartDownload(DOWNLOAD_GET, server.Url("/a").c_str(), nullptr, 0, 1, nullptr);
    ASSERT_GE(slot, 0);
    DownloadInfo info = Run(slot);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(Body(slot), "ok");
    EndDownload(slot);

    // The second connection gets the second reply, the header without end. The ending must be
    // DOWNLOAD_REFUSED with a log line of its own, not a time-out or DOWNLOAD_CONNECTION.
    slot = StartDownload(DOWNLOAD_GET, server.Url("/b").c_str(), nullptr, 0, 1, nullptr);
    ASSERT_GE(slot, 0);
    info = Run(slot);
    EXPECT_EQ(info.result, 2);
    EXPECT_EQ(info.detail, DOWNLOAD_REFUSED);
    EXPECT_TRUE(Logged("応答のヘッダが長すぎます\n"));
    EndDownload(slot);
}

// Checks that a body too big for one send goes out complete and in order behind its header, and
// then how a refused POST ends.
TEST_F(Downloads, PostSendsTheWholeBody) {
    const std::string sent = Pattern(3 * 1024 * 1024);  // more than one send takes
    HttpServer server({Reply{Ok("thanks")}, Reply{"HTTP/1.0 403 No\r\n\r\n"}});
    int slot = StartDownload(DOWNLOAD_POST, server.Url("/post").c_str(), sent.data(),
                             static_cast<int>(sent.size()), 1, nullptr);
    ASSERT_GE(slot, 0);
    DownloadInfo info = Run(slot);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(Body(slot), "thanks");
    EndDownload(slot);
    // CR LF line ends: servers that read strictly refuse bare line feeds.
    const std::string head =
        "POST /post HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
        "\r\nContent-Length: " + std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n";
    // The request count is 1 here because the second POST has not been started yet; the list grows
    // with each request.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The sizes are compared first, so a body cut short is reported as two numbers before the
    // plain yes or no of the full comparison.
    EXPECT_EQ(requests[0].size(), head.size() + sent.size());
    EXPECT_TRUE(requests[0] == head + sent);

    // A refusal of a POST ends it without the GET's log line.
    slot = StartDownload(DOWNLOAD_POST, server.Url("/post").c_str(), "x", 1, 1, nullptr);
    info = Run(slot);
    EXPECT_EQ(info.result, 2);
    EXPECT_EQ(info.detail, DOWNLOAD_REFUSED);
    // The same kind of refusal of a GET writes this line with its status, as the StatusRefusals
    // test shows; for a POST the result and detail alone carry the failure.
    EXPECT_FALSE(Logged("接続に失敗しました (戻り値:403)\n"));
    EndDownload(slot);
}

// A HEAD answer has no body, so the transfer must finish at the empty line. Treated like a GET,
// the announced 1234 bytes would be waited for and the close would turn the first case into a
// failure.
TEST_F(Downloads, HeadReportsTheLength) {
    HttpServer server({Reply{"HTTP/1.0 200 OK\r\nServer: t\r\nContent-Length: 1234\r\n\r\n"},
                       Reply{"HTTP/1.0 200 OK\r\nServer: t\r\n\r\n"},
                       Reply{"HTTP/1.0 404 Not Found\r\n\r\n"}});
    int slot = StartDownload(DOWNLOAD_HEAD, server.Url("/h").c_str(), nullptr, 0, 1, nullptr);
    DownloadInfo info = Run(slot);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.contentLength, 1234);
    EXPECT_EQ(info.received, 0);
    EndDownload(slot);
    slot = StartDownload(DOWNLOAD_HEAD, server.Url("/h").c_str(), nullptr, 0, 1, nullptr);
    info = Run(slot);
    EXPECT_EQ(info.result, 0);
    // Without a Content-Length the field holds -1, which keeps an unknown length apart from an
    // announced 0.
    EXPECT_EQ(info.contentLength, -1);
    EndDownload(slot);
    slot = StartDownload(DOWNLOAD_HEAD, server.Url("/h").c_str(), nullptr, 0, 1, nullptr);
    info = Run(slot);
    EXPECT_EQ(info.result, 2);
    EXPECT_EQ(info.detail, DOWNLOAD_NOT_FOUND);
    EndDownload(slot);
    // A HEAD names its host too.
    EXPECT_EQ(server.Requests()[0],
              "HEAD /h HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nConnection: close\r\n\r\n");
}

// With no path given, the file name is made from the URL's last segment. A segment of ".." gives
// index.htm, and backslashes become underscores, so "a\..\b" is stored as "a_.._b" and cannot act
// as a path.
TEST_F(Downloads, NamesFromTheUrlStayInTheFolder) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The derived name is relative to the current directory, so the test moves into its temporary
    // folder to catch the file. The directory belongs to the whole process and has to be put back
    // at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    HttpServer server({Reply{Ok("A")}});
    const struct {
        const char* path;
        const char* file;
    } cases[] = {{"/dir/file.txt", "file.txt"}, {"/x/..", "index.htm"}, {"/a\\..\\b", "a_.._b"}};
    for (const auto& c : cases) {
        const int slot =
            StartDownload(DOWNLOAD_GET, server.Url(c.path).c_str(), nullptr, 0, 0, nullptr);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(Run(slot).result, 0);
        EXPECT_EQ(ReadFileBytes(dir.File(c.file)), "A") << c.path;
        EndDownload(slot);
    }
    ASSERT_EQ(chdir(old), 0);
}

// Failures that StartDownload reports by itself with -1, before there is a slot to run: URLs that
// do not parse, an encoded path that is too long (50 quotes become 150 characters), an unknown
// host and a refused connection.
TEST_F(Downloads, RefusedStarts) {
    HttpServer server({Reply{Ok("A")}});
    const struct {
        std::string url;
        // Null when the case checks the return value without a log line.
        const char* text;
    } cases[] = {
        {"http://127.0.0.1:0/x", "ＵＲＬ http://127.0.0.1:0/x の解析に失敗しました\n"},
        {"http://127.0.0.1:1/a b", "ＵＲＬ http://127.0.0.1:1/a b の解析に失敗しました\n"},
        {"http://h/" + std::string(50, '"'), nullptr},  // encoding triples it past 127
        {"http://no-such-host.invalid/",
         "ダウンロード先ホスト no-such-host.invalid が見つかりませんでした\n"},
        {"http://127.0.0.1:1/", "ダウンロード先ホスト 127.0.0.1 への接続に失敗しました\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartDownload(DOWNLOAD_GET, c.url.c_str(), nullptr, 0, 1, nullptr), -1) << c.url;
        if (c.text) {
            EXPECT_TRUE(Logged(c.text)) << c.url;
        }
    }
    // A failed start must not keep a slot occupied, or repeated failures would fill the table.
    EXPECT_EQ(g_network.downloads.count, 0);
    // The URL is good from here on, so the refusal comes from the arguments: a POST body of 5
    // bytes with a null pointer, then a method number that is not accepted.
    EXPECT_EQ(StartDownload(DOWNLOAD_POST, server.Url("/").c_str(), nullptr, 5, 1, nullptr), -1);
    EXPECT_EQ(StartDownload(7, server.Url("/").c_str(), nullptr, 0, 1, nullptr), -1);
    EXPECT_EQ(EndDownload(-1), -1);
    EXPECT_EQ(EndDownload(100), -1);
    EXPECT_EQ(CancelDownload(-3), -1);
    DownloadInfo info;
    EXPECT_EQ(GetDownloadInfo(-1, &info), -1);
}

TEST_F(Downloads, RefusalsInUtf8ModeKeepTheCallersUrl) {
    // The engine's format is converted, the caller's URL goes in as given.
    const std::string url = "http://127.0.0.1:0/\xE6\x97\xA5";  // 日 in UTF-8
    // The encoding is a global setting, so it is switched just for the one failing call and reset
    // before the check. Port 0 makes the URL fail to parse, which gets the URL into the log
    // without any connection.
    g_text.encoding = kTextUtf8;
    EXPECT_EQ(StartDownload(DOWNLOAD_GET, url.c_str(), nullptr, 0, 1, nullptr), -1);
    g_text = TextSettings{};
    EXPECT_NE(Log().find("ＵＲＬ " + url + " の解析に失敗しました\n"), std::string::npos)
        << Log();
}

// Fills the download table with transfers that cannot finish, since nothing answers on the other
// ends of the socket pairs, and then asks for one more.
TEST_F(Downloads, TheHundredAndFirstIsRefused) {
    ASSERT_EQ(NetworkInit(), 0);
    std::vector<int> peers;
    for (int i = 0; i < kDownloadMax; ++i) {
        SockHandle pair[2];
        ASSERT_EQ(SockPair(pair), 0);
        // HTTP needs the plain byte stream; a framed handle would take the first four bytes
        // received as a block length.
        SetNetWorkFramedMode(0);
        const int h = AdoptNetWorkSocket(pair[0]);
        ASSERT_GE(h, 0);
        // The peer ends are kept open because closing one would end its transfer as a lost
        // connection.
        peers.push_back(pair[1]);
        // Slots are handed out from the lowest free index, so the returned slot equals the loop
        // counter.
        ASSERT_EQ(StartDownloadOnHandle(DOWNLOAD_GET, h, "h", "/", 80, nullptr, 0, 1, nullptr), i);
    }
    SockHandle pair[2];
    ASSERT_EQ(SockPair(pair), 0);
    const int h = AdoptNetWorkSocket(pair[0]);
    EXPECT_EQ(StartDownloadOnHandle(DOWNLOAD_GET, h, "h", "/", 80, nullptr, 0, 1, nullptr), -1);
    EXPECT_TRUE(
        Logged("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませ"
               "んでした\n"));
    EXPECT_EQ(NetRecordOf(h), nullptr);  // the refused transfer's handle is closed
    // Cancelling one frees nothing until it is ended; ending frees the slot.
    EXPECT_EQ(CancelDownload(5), 0);
    DownloadInfo info;
    ASSERT_EQ(GetDownloadInfo(5, &info), 0);
    // A cancelled transfer stays readable as failed with its own detail, so the owner can still
    // find out why it ended.
    EXPECT_EQ(info.result, 2);
    EXPECT_EQ(info.detail, DOWNLOAD_CANCELLED);
    EXPECT_EQ(EndDownload(5), 0);
    EXPECT_EQ(g_network.downloads.count, kDownloadMax - 1);
    close(pair[1]);
    // The test closes just the peer ends. The other end of each pair went to AdoptNetWorkSocket
    // and belongs to the handle.
    for (int fd : peers) close(fd);
}

// The test server plays the proxy first and an ordinary host afterwards. Replies are given out by
// connection, so the order of the steps below decides which one gets which.
TEST_F(Downloads, ProxyAndNoSharedConnection) {
    // The second connection is the game's: held open without an answer.
    HttpServer server({Reply{Ok("via proxy")}, Reply{"", true}, Reply{Ok("direct")}});
    // The proxy must be set before the start. The .invalid name has no address, so the download
    // can succeed only if the proxy is contacted without looking that host up.
    ASSERT_EQ(SetDownloadProxy("127.0.0.1", server.port()), 0);
    int slot =
        StartDownload(DOWNLOAD_GET, "http://example.invalid:8080/p q", nullptr, 0, 1, nullptr);
    EXPECT_EQ(slot, -1);  // a space is refused before anything is sent
    slot =
        StartDownload(DOWNLOAD_GET, "http://example.invalid:8080/dir/x?y", nullptr, 0, 1, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Run(slot).result, 0);
    EXPECT_EQ(Body(slot), "via proxy");
    EndDownload(slot);
    // Through a proxy the request line carries the full URL instead of the path. That this is
    // request 0 also shows that the URL with the space sent nothing.
    EXPECT_EQ(server.Requests()[0],
              "GET http://example.invalid:8080/dir/x?y HTTP/1.0\r\nHost: 127.0.0.1:" +
                  std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
    // A null host switches the proxy off again; otherwise the download of /d would still be sent
    // as a proxy request.
    ASSERT_EQ(SetDownloadProxy(nullptr, 0), 0);
    EXPECT_EQ(SetDownloadProxy("bad host", 80), -1);

    // A framed game connection to the same address and port is left alone.
    const uint8_t loopback[4] = {127, 0, 0, 1};
    // ConnectNetWork returns an existing handle for the same address and port. A download that
    // shared it would mix HTTP into the game's framed stream and close the connection when it
    // ended.
    const int game = ConnectNetWork(loopback, server.port());
    ASSERT_GE(game, 0);
    ASSERT_EQ(NetWorkSend(game, "GET /game HTTP/1.0\r\n\r\n", 22), 0);
    // Waits until the server has seen the game's request, so that this connection holds the silent
    // second reply and the download that follows gets "direct".
    ASSERT_TRUE(RunUntil([&] { return server.Requests().size() == 2; }, [] { NetworkPump(0); }));
    slot = StartDownload(DOWNLOAD_GET, server.Url("/d").c_str(), nullptr, 0, 1, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_NE(g_network.run.records[HandleIndex(game)], nullptr);
    EXPECT_EQ(Run(slot).result, 0);
    EXPECT_EQ(Body(slot), "direct");
    EndDownload(slot);
    EXPECT_NE(NetRecordOf(game), nullptr);
    // Still framed: the raw mode the download needs must not spread to a handle made before it.
    EXPECT_EQ(g_network.run.records[HandleIndex(game)]->framed, 1);
}

// The query is sent exactly as given: %41 is neither decoded to "A" nor encoded again to %2541,
// and the plus stays. The part from # on is not sent.
TEST_F(Downloads, QueryAndFragmentOfTheRequest) {
    HttpServer server({Reply{Ok("q")}});
    const int slot = StartDownload(DOWNLOAD_GET, server.Url("/s.cgi?a=1&b=%41+c#frag").c_str(),
                                   nullptr, 0, 1, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Run(slot).result, 0);
    EndDownload(slot);
    EXPECT_EQ(server.Requests()[0], "GET /s.cgi?a=1&b=%41+c HTTP/1.0\r\nHost: 127.0.0.1:" +
                                        std::to_string(server.port()) +
                                        "\r\nConnection: close\r\n\r\n");
}

// Each case gets a fresh server whose first answer redirects and whose second is the target. 301,
// 302 and 303 go on as a GET, 307 and 308 keep the method, and a HEAD stays a HEAD.
TEST_F(Downloads, Redirects) {
    // The redirect has a body of its own, "moved", so that one wrongly handed to the caller would
    // differ from "final".
    auto to = [](int status, const std::string& where) {
        return Reply{"HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + where +
                     "\r\nContent-Length: 5\r\n\r\nmoved"};
    };
    const struct {
        const char* name;
        int method;
        int status;
        std::string location;  // of the first answer
        bool follow;
        int result, detail;
        const char* second;  // start of the second request, null when none is made
        const char* log;     // a line the log must hold, or null
    } cases[] = {
        {"off", DOWNLOAD_GET, 302, "/b", false, 2, DOWNLOAD_REDIRECT, nullptr,
         "接続に失敗しました (戻り値:302)\n"},
        {"get 302", DOWNLOAD_GET, 302, "/b", true, 0, -1, "GET /b HTTP/1.0\r\n", nullptr},
        {"relative", DOWNLOAD_GET, 301, "b?x=1", true, 0, -1, "GET /dir/b?x=1 HTTP/1.0\r\n",
         nullptr},
        {"post 303", DOWNLOAD_POST, 303, "/b", true, 0, -1, "GET /b HTTP/1.0\r\n", nullptr},
        {"post 302", DOWNLOAD_POST, 302, "/b", true, 0, -1, "GET /b HTTP/1.0\r\n", nullptr},
        {"post 307", DOWNLOAD_POST, 307, "/b", true, 0, -1, "POST /b HTTP/1.0\r\n", nullptr},
        {"post 308", DOWNLOAD_POST, 308, "/b", true, 0, -1, "POST /b HTTP/1.0\r\n", nullptr},
        {"head", DOWNLOAD_HEAD, 308, "/b", true, 0, -1, "HEAD /b HTTP/1.0\r\n", nullptr},
        {"https", DOWNLOAD_GET, 301, "https://127.0.0.1/b", true, 2, DOWNLOAD_REDIRECT, nullptr,
         "リダイレクト先 https://127.0.0.1/b には移れません\n"},
        {"no target", DOWNLOAD_GET, 302, "", true, 2, DOWNLOAD_REDIRECT, nullptr,
         "リダイレクト先が示されていません\n"},
        // 300 and 304 are no redirects to follow.
        {"300", DOWNLOAD_GET, 300, "/b", true, 2, DOWNLOAD_REFUSED, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server({to(c.status, c.location), Reply{Ok("final")}});
        ASSERT_EQ(SetDownloadFollowRedirects(c.follow ? 1 : 0), 0);
        // The four bytes "body" are passed whatever the method, so their presence in the second
        // request can be tested the same way for all cases.
        const int slot =
            StartDownload(c.method, server.Url("/dir/a").c_str(), "body", 4, 1, nullptr);
        ASSERT_GE(slot, 0);
        const DownloadInfo info = Run(slot);
        EXPECT_EQ(info.result, c.result);
        EXPECT_EQ(info.detail, c.detail);
        const auto requests = server.Requests();
        if (c.second) {
            ASSERT_EQ(requests.size(), 2u);
            // rfind with position 0 matches at the start alone, which makes this a test for a
            // prefix.
            EXPECT_EQ(requests[1].rfind(c.second, 0), 0u) << requests[1];
            // A POST that goes on as a GET leaves its body behind.
            const bool post = std::string(c.second).rfind("POST", 0) == 0;
            EXPECT_EQ(requests[1].find("body") != std::string::npos, post) << requests[1];
            if (c.method != DOWNLOAD_HEAD) {
                EXPECT_EQ(Body(slot), "final");
            }
        } else {
            EXPECT_EQ(requests.size(), 1u);
        }
        char location[kUrlMax] = "";
        // The target can be read whether the redirect was followed, switched off or impossible, as
        // with https. It is missing when the answer named none, and for a 300, which is not
        // treated as a redirect.
        if (c.status != 300 && !c.location.empty()) {
            EXPECT_EQ(GetDownloadLocation(slot, location, sizeof location), 0);
            if (c.location[0] == '/') {
                EXPECT_EQ(location, server.Url(c.location));
            }
            // Too small a buffer is refused.
            char tiny[8];
            EXPECT_EQ(GetDownloadLocation(slot, tiny, sizeof tiny), -1);
        } else {
            EXPECT_EQ(GetDownloadLocation(slot, location, sizeof location), -1);
        }
        if (c.log) {
            EXPECT_TRUE(Logged(c.log)) << Log();
        }
        EndDownload(slot);
    }
    EXPECT_EQ(SetDownloadFollowRedirects(2), -1);
    // Following redirects is a global setting; it goes back to off.
    ASSERT_EQ(SetDownloadFollowRedirects(0), 0);
}

TEST_F(Downloads, RedirectsEndAfterFiveAndFilesGetTheLastBody) {
    ASSERT_EQ(SetDownloadFollowRedirects(1), 0);
    // Points to itself and is repeated for every request, so only the engine's own count can end
    // the chain.
    const Reply again{"HTTP/1.0 302 Again\r\nLocation: /again\r\n\r\n"};
    HttpServer loop({again});
    int slot = StartDownload(DOWNLOAD_GET, loop.Url("/").c_str(), nullptr, 0, 1, nullptr);
    ASSERT_GE(slot, 0);
    DownloadInfo info = Run(slot);
    EXPECT_EQ(info.result, 2);
    EXPECT_EQ(info.detail, DOWNLOAD_REDIRECT);
    EXPECT_EQ(loop.Requests().size(), 6u) << "the first request and five redirects";
    EXPECT_TRUE(Logged("リダイレクトが 5 回を越えたため中断しました\n"));
    EndDownload(slot);

    // Into a file: only the final body is written, under the name asked for.
    HttpServer server(
        {Reply{"HTTP/1.0 301 Moved\r\nLocation: /b\r\n\r\nnot this"}, Reply{Ok("the body")}});
    const std::string path = dir.File("out.bin");
    slot = StartDownload(DOWNLOAD_GET, server.Url("/a").c_str(), nullptr, 0, 0, path.c_str());
    ASSERT_GE(slot, 0);
    info = Run(slot);
    EXPECT_EQ(info.result, 0);
    // "not this" and "the body" are both 8 bytes long; a count that ran on across the redirect
    // would give 16.
    EXPECT_EQ(info.received, 8);
    EXPECT_EQ(ReadFileBytes(path), "the body");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EndDownload(slot);
    SetDownloadFollowRedirects(0);
}

// What a memory transfer takes is the engine's to decide: a body announced
// or sent past the limit (64 MiB unless set) fails with its log line, and the
// tracker never holds much more than the limit meanwhile. Bodies written to a
// file are not capped.
TEST_F(Downloads, MemoryBodiesStopAtTheLimit) {
    // A server that sends without a length until the client goes (at most
    // 1 GiB, within its send time-out).
    auto endless = [](int fd) {
        const std::string chunk = Pattern(256 * 1024);
        WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
        // The empty loop does its work in the condition: it stops at 4096 chunks of 256 KiB, or
        // sooner when a write fails because the client has closed.
        for (int i = 0; i < 4096 && WriteAll(fd, chunk); ++i) {
        }
    };
    constexpr int kSmall = 1024 * 1024;
    // The two bodies differ by a single byte, which pins the limit as inclusive: 1048576 bytes are
    // kept and 1048577 are refused, announced or not.
    const std::string atLimit = Pattern(kSmall), overLimit = Pattern(kSmall + 1);
    const struct {
        const char* name;
        int limit;  // 0: the default
        Reply reply;
        int toMemory;
        int result;
        int detail;
    } cases[] = {
        {"announced 1.5 GB", 0, Reply{"HTTP/1.0 200 OK\r\nContent-Length: 1500000000\r\n\r\nabc"},
         1, 2, DOWNLOAD_NO_MEMORY},
        {"endless without a length", 0, Reply{"", false, 0, endless}, 1, 2, DOWNLOAD_NO_MEMORY},
        {"endless, small limit", kSmall, Reply{"", false, 0, endless}, 1, 2, DOWNLOAD_NO_MEMORY},
        {"announced one past", kSmall, Reply{Ok(overLimit)}, 1, 2, DOWNLOAD_NO_MEMORY},
        {"sent one past", kSmall, Reply{Ok(overLimit, false)}, 1, 2, DOWNLOAD_NO_MEMORY},
        {"announced at the limit", kSmall, Reply{Ok(atLimit)}, 1, 0, -1},
        {"sent up to the limit", kSmall, Reply{Ok(atLimit, false)}, 1, 0, -1},
        {"to a file, past the limit", kSmall, Reply{Ok(overLimit)}, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the defaults, since the cases with limit 0 rely on the built-in limit and not on
        // the one an earlier case has set.
        g_network.download = DownloadSettings{};
        if (c.limit) {
            ASSERT_EQ(SetDownloadMemoryLimit(c.limit), 0);
        }
        const int limit = c.limit ? c.limit : kDownloadDefaultMemoryLimit;
        HttpServer server({c.reply});
        const std::string path = dir.File("capped.bin");
        const int slot = StartDownload(DOWNLOAD_GET, server.Url("/big").c_str(), nullptr, 0,
                                       c.toMemory, c.toMemory ? nullptr : path.c_str());
        ASSERT_GE(slot, 0);
        // Taken after the start, so that what was allocated up to then does not count towards the
        // body's share.
        const int64_t base = g_mem.totalBytes;
        int64_t most = base;
        DownloadInfo info{};
        // Takes the place of Run because memory has to be sampled after each step; the peak would
        // be gone by the time the result is known. The loop ends when the result leaves -1, the
        // value of a running transfer.
        RunUntil([&] { return GetDownloadInfo(slot, &info) != 0 || info.result != -1; },
                 [&] {
                     NetworkPump(1);
                     StepDownloads();
                     most = std::max(most, g_mem.totalBytes);
                 },
                 30000);
        EXPECT_EQ(info.result, c.result);
        EXPECT_EQ(info.detail, c.detail);
        // The body block (the limit and one byte at most) and the request,
        // as seen between the pump's steps.
        EXPECT_LE(most - base, int64_t{limit} + 64 * 1024) << most - base;
        if (c.result == 0 && c.toMemory) {
            EXPECT_EQ(Body(slot).size(), size_t(kSmall));
        }
        if (c.result == 0 && !c.toMemory) {
            // The same body that fails in memory arrives whole in the file, under the same limit.
            EXPECT_TRUE(ReadFileBytes(path) == overLimit);
        }
        EndDownload(slot);
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(
        Logged("受信データがメモリに保存できる上限の 67108864 "
               "バイトを超えたためダウンロードを中止しました\n"));
    EXPECT_TRUE(
        Logged("受信データがメモリに保存できる上限の 1048576 "
               "バイトを超えたためダウンロードを中止しました\n"));
    EXPECT_EQ(SetDownloadMemoryLimit(0), -1);
    EXPECT_EQ(SetDownloadMemoryLimit(-5), -1);
    EXPECT_TRUE(Logged("メモリに受け取るデータの上限 -5 バイトが不正です\n"));
}

// Produces a real write error in mid-transfer by capping the size of files this process may write,
// far below the 1 MiB body.
TEST_F(Downloads, FileWriteErrorFailsTheTransfer) {
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
    // fails with an error code that the engine can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered; with the hard limit untouched, the old value can be set
    // again without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HttpServer server({Reply{Ok(Pattern(1024 * 1024))}});
    const std::string path = dir.File("big.bin");
    const int slot =
        StartDownload(DOWNLOAD_GET, server.Url("/big").c_str(), nullptr, 0, 0, path.c_str());
    ASSERT_GE(slot, 0);
    const DownloadInfo info = Run(slot);
    // Restored before the checks, because the limit holds for the whole process and would also hit
    // the files of later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(info.result, 2);
    EXPECT_EQ(info.detail, DOWNLOAD_FILE_ERROR);
    EXPECT_TRUE(Logged("ダウンロードしたデータをファイル " + path + " に書き込めませんでした\n"));
    // As with a refused answer, neither the final name nor the partly written .part file may be
    // left over.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EndDownload(slot);
}

}  // namespace
