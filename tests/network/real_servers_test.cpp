// HTTP transfers against real servers: nginx and lighttpd, each started by
// the test on 127.0.0.1 with a configuration written into its temporary
// folder, run in the foreground and stopped at the end. Both serve the same
// site: files of 0 bytes, 1 byte and 100 MB, a POST echo, a location that
// answers with the query it was given, a missing file and redirects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "network/network_local.h"
#include "support/download_env.h"
#include "support/net_peer.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace netpeer;

constexpr int64_t kBigSize = 100 * 1024 * 1024;
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kNginxEcho = "/usr/lib/nginx/modules/ngx_http_echo_module.so";
constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

enum class Kind { kNginx, kLighttpd };

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The site both servers serve, under root.
void MakeSite(const std::string& root) {
    std::filesystem::create_directories(root + "/site");
    std::filesystem::create_directories(root + "/cgi");
    WriteText(root + "/site/empty.bin", "");
    WriteText(root + "/site/one.bin", "\xA5");
    // 100 MB of bytes that differ from place to place.
    FILE* f = fopen((root + "/site/big.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int64_t done = 0; done < kBigSize; done += static_cast<int64_t>(block.size() * 8)) {
        for (uint64_t& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        ASSERT_EQ(fwrite(block.data(), 8, block.size(), f), block.size());
    }
    fclose(f);
    // lighttpd's CGI programs: the body sent back, and the query as text.
    WriteText(root + "/cgi/echo.sh",
              "#!/bin/sh\n"
              "printf 'Content-Type: application/octet-stream\\r\\n"
              "Content-Length: %s\\r\\n\\r\\n' \"${CONTENT_LENGTH:-0}\"\n"
              "exec head -c \"${CONTENT_LENGTH:-0}\"\n");
    WriteText(root + "/cgi/query.sh",
              "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n%s' \"$QUERY_STRING\"\n");
}

// The two files are the same, compared a megabyte at a time.
bool SameFile(const std::string& a, const std::string& b) {
    FILE* fa = fopen(a.c_str(), "rb");
    FILE* fb = fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const size_t na = fread(ba.data(), 1, ba.size(), fa);
        const size_t nb = fread(bb.data(), 1, bb.size(), fb);
        if (na != nb || memcmp(ba.data(), bb.data(), na) != 0) same = false;
        if (na < ba.size()) break;
    }
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

// A port nothing listens on just now.
int FreePort() {
    int port = 0;
    const int fd = Listen(&port);
    if (fd < 0) return -1;
    close(fd);
    return port;
}

std::string NginxConfig(const std::string& root, int port) {
    std::string c;
    if (access(kNginxEcho, R_OK) == 0) c += "load_module " + std::string(kNginxEcho) + ";\n";
    c += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    // As root nginx would switch to a user of the system; keep it as is.
    if (geteuid() == 0) c += "user root;\n";
    c += "pid " + root + "/nginx.pid;\nerror_log " + root + "/error.log warn;\n";
    c += "events { worker_connections 64; }\nhttp {\n  access_log off;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c += "  " + std::string(t) + "_temp_path " + root + "/" + t + ";\n";
    c += "  default_type application/octet-stream;\n";
    c += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
    c += "    root " + root + "/site;\n";
    c += "    location = /echo { client_max_body_size 16m; client_body_buffer_size 16m; "
         "echo_read_request_body; echo_request_body; }\n";
    c += "    location = /query { return 200 \"$args\"; }\n";
    c += "    location = /redirect { return 302 /one.bin; }\n";
    c += "    location = /redirect-twice { return 307 /redirect; }\n";
    c += "    location = /redirect-loop { return 301 /redirect-loop; }\n";
    c += "  }\n}\n";
    return c;
}

std::string LighttpdConfig(const std::string& root, int port) {
    std::string c;
    c += "server.document-root = \"" + root + "/site\"\n";
    c += "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) + "\n";
    c += "server.pid-file = \"" + root + "/lighttpd.pid\"\n";
    c += "server.errorlog = \"" + root + "/error.log\"\n";
    c += "server.upload-dirs = ( \"" + root + "\" )\n";
    c += "server.modules = ( \"mod_alias\", \"mod_redirect\", \"mod_cgi\" )\n";
    c += "alias.url = ( \"/cgi/\" => \"" + root + "/cgi/\" )\n";
    c += "cgi.assign = ( \".sh\" => \"/bin/sh\" )\n";
    // The first answers 301 with a relative target.
    c += "url.redirect = ( \"^/redirect$\" => \"/one.bin\", \"^/redirect-twice$\" => "
         "\"redirect\", \"^/redirect-loop$\" => \"/redirect-loop\" )\n";
    return c;
}

// One server process of the test's own.
class ServerProcess {
  public:
    ~ServerProcess() { Stop(); }

    // Starts kind with a fresh configuration on a free port, waiting up to
    // 10 s for it to listen; a port taken meanwhile is tried again on
    // another. 0, or -1 with the reason.
    int Start(Kind kind, const std::string& root, std::string* why) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            if (port_ < 0) continue;
            const std::string config = root + (kind == Kind::kNginx ? "/nginx.conf" : "/lt.conf");
            WriteText(config, kind == Kind::kNginx ? NginxConfig(root, port_)
                                                   : LighttpdConfig(root, port_));
            std::vector<std::string> args;
            if (kind == Kind::kNginx)
                args = {kNginx, "-p", root + "/", "-c", config, "-e", root + "/error.log"};
            else
                args = {kLighttpd, "-D", "-f", config};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            const std::string out = root + "/server.out";
            posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
            posix_spawn_file_actions_adddup2(&files, 1, 2);
            const int spawned = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&files);
            if (spawned != 0) {
                pid_ = -1;
                *why = "cannot start " + args[0];
                return -1;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end) {
                const int fd = Connect(port_, 200);
                if (fd >= 0) {
                    close(fd);
                    return 0;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;  // it ended: the port was taken, or the configuration refused
                    break;
                }
                usleep(20000);
            }
            Stop();
        }
        *why = "the server did not listen: " + ReadFileBytes(root + "/server.out") +
               ReadFileBytes(root + "/error.log");
        return -1;
    }

    // Ends the process: TERM, then KILL after 5 s.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    pid_t pid_ = -1;
    int port_ = -1;
};

class RealServers : public DownloadTableTest {
  protected:
    std::string Location(int slot) {
        char url[kUrlMax];
        return GetDownloadLocation(slot, url, sizeof url) == 0 ? url : "<none>";
    }
    // A whole transfer into memory: its end, with the body and the last
    // redirect's target.
    struct Got {
        DownloadInfo info;
        std::string body;
        std::string location;
    };
    Got Fetch(int method, const std::string& url, const std::string& post = "") {
        Got g{};
        const int slot = StartDownload(method, url.c_str(), post.data(),
                                       static_cast<int>(post.size()), 1, nullptr);
        EXPECT_GE(slot, 0) << url;
        if (slot < 0) return g;
        g.info = Run(slot, 120000, true);
        g.body = Body(slot);
        g.location = Location(slot);
        EndDownload(slot);
        return g;
    }

    void Serve(Kind kind);
};

void RealServers::Serve(Kind kind) {
    const std::string root = dir.path() + "/server";
    MakeSite(root);
    ServerProcess server;
    std::string why;
    ASSERT_EQ(server.Start(kind, root, &why), 0) << why;

    // GET of 0 and 1 byte into memory.
    Got g = Fetch(DOWNLOAD_GET, server.Url("/empty.bin"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.info.contentLength, 0);
    EXPECT_EQ(g.body, "");
    g = Fetch(DOWNLOAD_GET, server.Url("/one.bin"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.info.contentLength, 1);
    EXPECT_EQ(g.body, "\xA5");

    // 100 MB into a file, byte for byte.
    const std::string got = dir.File("big.got");
    const auto began = std::chrono::steady_clock::now();
    int slot =
        StartDownload(DOWNLOAD_GET, server.Url("/big.bin").c_str(), nullptr, 0, 0, got.c_str());
    ASSERT_GE(slot, 0);
    DownloadInfo info = Run(slot, 120000, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    RecordProperty("big_get_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.received, kBigSize);
    EXPECT_EQ(info.contentLength, kBigSize);
    EndDownload(slot);
    EXPECT_EQ(std::filesystem::file_size(got), static_cast<uintmax_t>(kBigSize));
    EXPECT_TRUE(SameFile(got, root + "/site/big.bin"));
    std::filesystem::remove(got);

    // HEAD: the length, no body.
    g = Fetch(DOWNLOAD_HEAD, server.Url("/big.bin"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.info.contentLength, kBigSize);
    EXPECT_EQ(g.info.received, 0);

    // POST: the body comes back.
    const std::string sent = Pattern(300 * 1024);
    g = Fetch(DOWNLOAD_POST, server.Url(kind == Kind::kNginx ? "/echo" : "/cgi/echo.sh"), sent);
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.body.size(), sent.size());
    EXPECT_TRUE(g.body == sent);

    // A query string reaches the server as a query.
    const std::string query = "a=1&b=x%2Fy&c=&d=~(ok)";
    g = Fetch(DOWNLOAD_GET,
              server.Url((kind == Kind::kNginx ? "/query?" : "/cgi/query.sh?") + query));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.body, query);
    // A fragment is not sent.
    g = Fetch(DOWNLOAD_GET, server.Url("/one.bin#part"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.body, "\xA5");

    // A missing file.
    g = Fetch(DOWNLOAD_GET, server.Url("/missing.bin"));
    EXPECT_EQ(g.info.result, 2);
    EXPECT_EQ(g.info.detail, DOWNLOAD_NOT_FOUND);

    // A redirect: reported when off (the default), followed when on.
    const std::string target = server.Url("/one.bin");
    for (int method : {DOWNLOAD_GET, DOWNLOAD_HEAD}) {
        g = Fetch(method, server.Url("/redirect"));
        EXPECT_EQ(g.info.result, 2) << method;
        EXPECT_EQ(g.info.detail, DOWNLOAD_REDIRECT) << method;
        EXPECT_EQ(g.location, target) << method;
    }
    ASSERT_EQ(SetDownloadFollowRedirects(1), 0);
    g = Fetch(DOWNLOAD_GET, server.Url("/redirect"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.body, "\xA5");
    EXPECT_EQ(g.location, target);
    g = Fetch(DOWNLOAD_GET, server.Url("/redirect-twice"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.body, "\xA5");
    g = Fetch(DOWNLOAD_HEAD, server.Url("/redirect"));
    EXPECT_EQ(g.info.result, 0);
    EXPECT_EQ(g.info.contentLength, 1);
    // A redirect to itself ends after five.
    g = Fetch(DOWNLOAD_GET, server.Url("/redirect-loop"));
    EXPECT_EQ(g.info.result, 2);
    EXPECT_EQ(g.info.detail, DOWNLOAD_REDIRECT);
    EXPECT_EQ(g.location, server.Url("/redirect-loop"));
    ASSERT_EQ(SetDownloadFollowRedirects(0), 0);
    server.Stop();
}

TEST_F(RealServers, Nginx) {
    if (access(kNginx, X_OK) != 0)
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
    if (access(kNginxEcho, R_OK) != 0)
        GTEST_SKIP() << "nginx has no echo module (scripts/setup installs nginx-light)";
    Serve(Kind::kNginx);
}

TEST_F(RealServers, Lighttpd) {
    if (access(kLighttpd, X_OK) != 0)
        GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
    Serve(Kind::kLighttpd);
}

}  // namespace
