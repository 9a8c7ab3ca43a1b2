// The download table on its own, stepped as the message pump steps it: a
// fresh log in a temporary folder, the default settings, and no block left
// allocated once the test has ended its transfers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "network/network_local.h"
#include "support/net_peer.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

class DownloadTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        g_network.settings = NetworkSettings{0, 1, 1, kNetworkDefaultBlockLimit};
        g_network.download = DownloadSettings{};
        ClearDownloads();
        baseBlocks = g_mem.count;
    }
    void TearDown() override {
        EndAllDownloads();
        NetworkEnd();
        EXPECT_EQ(g_mem.count, baseBlocks);
    }
    std::string Log() const { return ReadFileBytes(dir.File("AppLog.txt")); }
    bool Logged(const std::string& utf8) const {
        std::string text;
        for (char c : utf8) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return Log().find(Sjis(text)) != std::string::npos;
    }
    // Steps the table until the transfer ends, for at most ms; with wait,
    // each step first waits up to 5 ms for the sockets (a large body from a
    // real server then costs no busy loop).
    DownloadInfo Run(int slot, int ms = 20000, bool wait = false) {
        DownloadInfo info{};
        netpeer::RunUntil([&] { return GetDownloadInfo(slot, &info) != 0 || info.result != -1; },
                          [wait] {
                              if (wait) NetworkWait(5);
                              NetworkPump(1);
                              StepDownloads();
                          },
                          ms);
        GetDownloadInfo(slot, &info);
        return info;
    }
    std::string Body(int slot) {
        const void* data = nullptr;
        int size = 0;
        if (GetDownloadBody(slot, &data, &size) != 0) return "<none>";
        return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }

    TempDir dir;
    int baseBlocks = 0;
};
