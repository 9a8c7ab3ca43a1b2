// Host names to dotted addresses, and the time a connection attempt may
// take, through the public calls on a running engine. The peer that never
// answers is a listening socket on 127.0.0.1 whose backlog is full: the
// kernel drops the SYNs that come after.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qv.h"
#include "support/engine_env.h"
#include "support/net_peer.h"

namespace {

class ResolveConnect : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        SetLogOutputFlag(1);
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
    }
    void TearDown() override {
        EngineEnd();
        EngineEnv::TearDown();
    }
};

}  // namespace

TEST_F(ResolveConnect, ResolveHostGivesDottedAddresses) {
    const struct {
        const char* name;
        int size;
        int result;
        const char* text;
    } cases[] = {
        {"127.0.0.1", 16, 0, "127.0.0.1"},
        {"localhost", 16, 0, "127.0.0.1"},
        {"LOCALHOST", 10, 0, "127.0.0.1"},  // exactly the room it needs
        {"10.200.3.4", 16, 0, "10.200.3.4"},
        {"no-such-host.invalid", 16, -1, ""},
        {"::1", 16, -2, ""},  // a host, but not an IPv4 one
        {"127.0.0.1", 9, -1, ""},
    };
    for (const auto& c : cases) {
        char buf[32];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(ResolveHost(c.name, buf, c.size), c.result) << c.name;
        EXPECT_STREQ(buf, c.text) << c.name;
    }
    // Each failure names the call and the host in the log.
    const std::string log = Log();
    EXPECT_NE(log.find("ResolveHost: " + Sjis("ホスト ") + "no-such-host.invalid"),
              std::string::npos);
    EXPECT_NE(log.find("ResolveHost: ::1"), std::string::npos);
}

// With the peer silent, a connection attempt fails once the time-out set
// has passed on the engine's clock (the manual clock here, which the wait
// advances a millisecond a step), near each of two settings.
TEST_F(ResolveConnect, ConnectAttemptEndsAtTheTimeOutSet) {
    int port = 0;
    const int listener = netpeer::Listen(&port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // One connection fills a backlog of 0; a second makes sure.
    int fillers[2];
    for (int& f : fillers) {
        f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(f, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    usleep(50000);

    for (int timeout : {150, 400}) {
        ASSERT_EQ(SetConnectTimeout(timeout), 0);
        const int start = GetTickCountMs(0);
        EXPECT_EQ(OpenNewConnection("127.0.0.1", port), -1) << timeout;
        const int waited = GetTickCountMs(0) - start;
        EXPECT_GE(waited, timeout);
        EXPECT_LE(waited, timeout + 20);
    }
    for (int f : fillers) close(f);
    close(listener);
}
