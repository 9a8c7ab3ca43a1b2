// HTTP/1.0 transfers: a table of 100, each a small state machine over a
// raw network handle, stepped once per message-pump pass.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "network/network_local.h"
#include "platform/system.h"

struct DownloadRecord {
    int method;         // DownloadMethod
    int state;          // step of the method's machine, from 0
    int result;         // -1 running, 0 finished, 2 failed
    int detail;         // DownloadFailure, or -1
    int handle;         // raw network handle, -1 once closed
    int destination;    // 0 file, 1 memory
    int file;           // descriptor of "<path>.part", -1 when none is open
    int contentLength;  // -1 until a "Content-Length:" line came
    int received;       // body bytes received
    char host[kUrlPartMax + 1];
    char target[kUrlPartMax + 1];
    int port;
    unsigned char* postBody;  // owned, postSize bytes
    int postSize;
    char* request;  // the whole request, built at step 0; owned
    int requestSize;
    int requestSent;      // bytes of it sent so far (a send may take part)
    unsigned char* body;  // memory destination: owned until EndDownload
    int bodyCapacity;
    int memoryLimit;  // largest body kept in memory (the setting when the transfer started)
    int complete;  // the whole body has arrived
    ResponseLineState lines;
    char path[4096];  // file destination: the final name
    char url[kUrlMax];       // what is asked for now (a followed redirect changes it)
    int follow;              // follows redirects (the setting when it started)
    int status;              // of the last status line, 0 before one came
    int redirects;           // redirects followed so far
    char location[kUrlMax];  // target of the last redirect met, "" when none
};

namespace {

constexpr int kBodyChunk = 64 * 1024;
constexpr int kFirstBodyBlock = 64 * 1024;

DownloadRecord* RecordOf(int slot) {
    if (slot < 0 || slot >= kDownloadMax) return nullptr;
    return g_network.downloads.records[slot];
}

int PartName(const DownloadRecord* d, char* out, size_t size) {
    return snprintf(out, size, "%s.part", d->path) < static_cast<int>(size) ? 0 : -1;
}

void FreeRecord(int slot) {
    DownloadTable& t = g_network.downloads;
    DownloadRecord* d = t.records[slot];
    if (!d) return;
    EngineFree(d->body);
    EngineFree(d);
    t.records[slot] = nullptr;
    t.count -= 1;
}

int AddDownload() {
    DownloadTable& t = g_network.downloads;
    if (t.count >= kDownloadMax)
        return LogAdd(
            "同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんで"
            "した\n");
    int slot = 0;
    while (slot < kDownloadMax && t.records[slot]) ++slot;
    if (slot >= kDownloadMax) return -1;
    auto* d = static_cast<DownloadRecord*>(
        EngineAllocZero(sizeof(DownloadRecord), "QvNetwork", __LINE__));
    if (!d) return LogAdd("ダウンロード処理用データ領域の確保に失敗しました\n");
    d->result = -1;
    d->detail = -1;
    d->handle = -1;
    d->file = -1;
    d->contentLength = -1;
    t.records[slot] = d;
    t.count += 1;
    return slot;
}

// Connects for url: the raw handle, with host, request target, file name
// and port filled; or -1.
int OpenDownloadConnection(const char* url, int useProxy, char* host, char* target, char* fileName,
                           int* port) {
    char path[kUrlPartMax + 1];
    int urlPort = -1;
    // A fragment names a place inside the answer; it is never sent.
    char asked[kUrlMax];
    const size_t askedLength = strcspn(url, "#");
    if (askedLength >= sizeof asked) return LogAddFormat("ＵＲＬ %s の解析に失敗しました", url);
    memcpy(asked, url, askedLength);
    asked[askedLength] = '\0';
    // The request form keeps a query: mode 0 would send "?" as "%3F", and
    // the server would look for a file of that name.
    if (SplitUrl(asked, host, path, fileName, &urlPort) != 0 ||
        EncodeUrl(path, sizeof path, kUrlRequestForm, 0) < 0)
        return LogAddFormat("ＵＲＬ %s の解析に失敗しました", url);
    if (useProxy) {
        char portText[16] = "";
        if (urlPort != -1) snprintf(portText, sizeof portText, ":%d", urlPort);
        const int n = snprintf(target, kUrlPartMax + 1, "http://%s%s%s", host, portText, path);
        if (n < 0 || n > kUrlPartMax) return LogAddFormat("ＵＲＬ %s の解析に失敗しました", url);
        strcpy(host, g_network.download.proxyHost);
        *port = g_network.download.proxyPort;
    } else {
        strcpy(target, path);
        *port = urlPort == -1 ? 80 : urlPort;
    }
    uint8_t address[4];
    if (ResolveHost(host, address) != 0)
        return LogAddFormat("ダウンロード先ホスト %s が見つかりませんでした", host);
    // This one connection is raw and stays open after the server's close
    // until the transfer has read everything.
    NetworkSettings& s = g_network.settings;
    const int framed = s.framed, autoClose = s.autoClose;
    s.framed = 0;
    s.autoClose = 0;
    const int handle = ConnectNetWorkNew(address, *port);
    s.framed = framed;
    s.autoClose = autoClose;
    if (handle < 0) return LogAddFormat("ダウンロード先ホスト %s への接続に失敗しました", host);
    return handle;
}

// Every request carries a Host line and ends its lines with CR LF: a POST
// with bare line feeds or a HEAD without a host is refused by servers that
// read strictly (lighttpd answers both with 400).
bool BuildRequest(DownloadRecord* d) {
    char head[512];
    int n = 0;
    switch (d->method) {
        case DOWNLOAD_GET:
            n = snprintf(head, sizeof head,
                         "GET %s HTTP/1.0\r\nHost: %s:%d\r\nConnection: close\r\n\r\n", d->target,
                         d->host, d->port);
            break;
        case DOWNLOAD_POST:
            n = snprintf(head, sizeof head,
                         "POST %s HTTP/1.0\r\nHost: %s:%d\r\nContent-Length: %d\r\nConnection: "
                         "close\r\n\r\n",
                         d->target, d->host, d->port, d->postSize);
            break;
        default:
            n = snprintf(head, sizeof head,
                         "HEAD %s HTTP/1.0\r\nHost: %s:%d\r\nConnection: close\r\n\r\n", d->target,
                         d->host, d->port);
            break;
    }
    if (n < 0 || n >= static_cast<int>(sizeof head)) return false;
    const int body = d->method == DOWNLOAD_POST ? d->postSize : 0;
    d->request =
        static_cast<char*>(EngineAlloc(static_cast<size_t>(n) + body + 1, "QvNetwork", __LINE__));
    if (!d->request) return false;
    memcpy(d->request, head, static_cast<size_t>(n));
    if (body) memcpy(d->request + n, d->postBody, static_cast<size_t>(body));
    d->requestSize = n + body;
    return true;
}

int CloseDownload(int slot, int result, int detail) {
    DownloadRecord* d = RecordOf(slot);
    if (!d) return -1;
    if (d->handle >= 0) {
        CloseNetWork(d->handle);
        d->handle = -1;
    }
    EngineFree(d->postBody);
    d->postBody = nullptr;
    EngineFree(d->request);
    d->request = nullptr;
    if (d->result == -1) {
        d->result = result;
        if (d->detail == -1) d->detail = detail;
    }
    if (d->file >= 0) {
        SysFileClose(d->file);
        d->file = -1;
        char part[sizeof d->path + 8];
        if (PartName(d, part, sizeof part) == 0) {
            // The name is given only to a whole body.
            if (d->result == 0 && d->complete) {
                if (SysFileRename(part, d->path) != 0) {
                    LogAddFormat("ダウンロードしたファイルを %s に移せませんでした", d->path);
                    d->result = 2;
                    d->detail = DOWNLOAD_FILE_ERROR;
                    SysFileRemove(part);
                }
            } else {
                SysFileRemove(part);
            }
        }
    }
    if (d->result == 2 && d->body) {
        EngineFree(d->body);
        d->body = nullptr;
        d->bodyCapacity = 0;
    }
    return 0;
}

// 0 when the whole request went; 1 while part of it waits; -1 when it failed.
int SendRequest(DownloadRecord* d) {
    if (!d->request && !BuildRequest(d)) return -1;
    while (d->requestSent < d->requestSize) {
        const int n =
            NetWorkSend(d->handle, d->request + d->requestSent, d->requestSize - d->requestSent);
        if (n <= 0) return 1;
        d->requestSent += n;
    }
    return 0;
}

// The next header line: 0 with the line, 1 to wait, -1 when the transfer was
// closed (the header too long, or cut off by the server's close).
int HeaderLine(int slot, DownloadRecord* d, int closed, char* line) {
    const int got = ReadResponseLine(d->handle, line, &d->lines);
    if (got == 0) return 0;
    if (got == -2) {
        LogAdd("応答のヘッダが長すぎます\n");
        CloseDownload(slot, 2, DOWNLOAD_REFUSED);
        return -1;
    }
    if (!closed) return 1;
    // The server has closed: the line cannot end any more.
    CloseDownload(slot, 2, DOWNLOAD_CONNECTION);
    return -1;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reads the status line: 1 when it was 200, 2 for a redirect, 0 to wait,
// -1 when the transfer was closed.
int ReadStatus(int slot, DownloadRecord* d, int closed) {
    char line[kResponseLineMax];
    const int got = HeaderLine(slot, d, closed, line);
    if (got != 0) return got < 0 ? -1 : 0;
    const int status = ResponseLineValue(line);
    d->status = status;
    if (status == 200) return 1;
    if (IsRedirect(status)) {
        d->location[0] = '\0';
        return 2;
    }
    if (d->method == DOWNLOAD_GET) LogAddFormat("接続に失敗しました (戻り値:%d)", status);
    CloseDownload(slot, 2, status == 404 ? DOWNLOAD_NOT_FOUND : DOWNLOAD_REFUSED);
    return -1;
}

// A memory body past the limit: the transfer fails, logged. Always -1.
int OverMemoryLimit(int slot, DownloadRecord* d) {
    LogAddFormat(
        "受信データがメモリに保存できる上限の %d バイトを超えたためダウンロードを中止しました",
        d->memoryLimit);
    CloseDownload(slot, 2, DOWNLOAD_NO_MEMORY);
    return -1;
}

// A "Content-Length:" line: 0, or -1 when the transfer was closed.
int TakeContentLength(int slot, DownloadRecord* d, const char* line) {
    const int64_t length = ParseContentLength(line);
    if (length < 0 || (d->contentLength >= 0 && d->contentLength != length)) {
        LogAdd("Content-Length の値が不正です\n");
        CloseDownload(slot, 2, DOWNLOAD_REFUSED);
        return -1;
    }
    d->contentLength = static_cast<int>(length);
    // The block is allocated at the announced size, so the limit is checked
    // before anything is taken.
    if (d->destination == 1 && d->method != DOWNLOAD_HEAD && length > d->memoryLimit)
        return OverMemoryLimit(slot, d);
    if (d->destination == 1 && d->method != DOWNLOAD_HEAD && !d->body) {
        d->body = static_cast<unsigned char*>(
            EngineAlloc(static_cast<size_t>(length > 0 ? length : 1), "QvNetwork", __LINE__));
        if (!d->body) {
            CloseDownload(slot, 2, DOWNLOAD_NO_MEMORY);
            return -1;
        }
        d->bodyCapacity = static_cast<int>(length);
    }
    return 0;
}

// Room for more body in memory when no length was given: 1, 0 without
// memory, -1 when the body has reached the memory limit.
int GrowBody(DownloadRecord* d) {
    if (d->received < d->bodyCapacity) return 1;
    int64_t want = d->bodyCapacity ? static_cast<int64_t>(d->bodyCapacity) * 2 : kFirstBodyBlock;
    // One byte past the limit is room enough to tell that it was passed.
    const int64_t most = static_cast<int64_t>(d->memoryLimit) + 1;
    if (want > most) want = most;
    if (want <= d->bodyCapacity) return -1;
    auto* block =
        static_cast<unsigned char*>(EngineAlloc(static_cast<size_t>(want), "QvNetwork", __LINE__));
    if (!block) return 0;
    if (d->received) memcpy(block, d->body, static_cast<size_t>(d->received));
    EngineFree(d->body);
    d->body = block;
    d->bodyCapacity = static_cast<int>(want);
    return 1;
}

void Finish(int slot, DownloadRecord* d) {
    d->state = 4;
    d->complete = 1;
    CloseDownload(slot, 0, -1);
}

// The body: as much as is there.
void ReceiveBody(int slot, DownloadRecord* d) {
    static unsigned char chunk[kBodyChunk];
    for (;;) {
        if (d->contentLength >= 0 && d->received >= d->contentLength) return Finish(slot, d);
        int want = kBodyChunk;
        if (d->contentLength >= 0 && d->contentLength - d->received < want)
            want = d->contentLength - d->received;
        unsigned char* into = chunk;
        if (d->destination == 1) {
            if (d->contentLength < 0) {
                const int room = GrowBody(d);
                if (room < 0) {
                    OverMemoryLimit(slot, d);
                    return;
                }
                if (room == 0) {
                    CloseDownload(slot, 2, DOWNLOAD_NO_MEMORY);
                    return;
                }
                if (d->bodyCapacity - d->received < want) want = d->bodyCapacity - d->received;
            }
        }
        const int n = NetWorkRecv(d->handle, into, want);
        if (n < 0) return;
        if (n == 0) {
            // The server closed: the end of a body without a length, else
            // fewer bytes than it announced.
            if (d->contentLength < 0) return Finish(slot, d);
            CloseDownload(slot, 2, DOWNLOAD_CONNECTION);
            return;
        }
        if (d->destination == 1 && static_cast<int64_t>(d->received) + n > d->memoryLimit) {
            OverMemoryLimit(slot, d);
            return;
        }
        // A memory body goes through the small buffer too: receiving into a
        // cache-warm block and copying on beats the kernel's copy into fresh
        // pages of the large block.
        if (d->destination == 1) memcpy(d->body + d->received, chunk, static_cast<size_t>(n));
        if (d->destination == 0 && SysFileWrite(d->file, chunk, static_cast<size_t>(n)) != n) {
            LogAddFormat("ダウンロードしたデータをファイル %s に書き込めませんでした", d->path);
            CloseDownload(slot, 2, DOWNLOAD_FILE_ERROR);
            return;
        }
        if (static_cast<int64_t>(d->received) + n > kContentLengthMax) {
            CloseDownload(slot, 2, DOWNLOAD_REFUSED);
            return;
        }
        d->received += n;
    }
}

// Starts the transfer over at url (a followed redirect): a new connection
// and the request built anew. A POST answered by 301, 302 or 303 goes on
// as a GET without its body, as browsers do; 307 and 308 keep both.
void Restart(int slot, DownloadRecord* d, const char* url) {
    if (d->handle >= 0) {
        CloseNetWork(d->handle);
        d->handle = -1;
    }
    char host[kUrlPartMax + 1], target[kUrlPartMax + 1], fileName[kUrlPartMax + 1];
    int port = 0;
    const int useProxy = g_network.download.proxyHost[0] != '\0';
    const int handle = OpenDownloadConnection(url, useProxy, host, target, fileName, &port);
    if (handle < 0) {
        CloseDownload(slot, 2, DOWNLOAD_CONNECTION);
        return;
    }
    d->handle = handle;
    strcpy(d->host, host);
    strcpy(d->target, target);
    d->port = port;
    snprintf(d->url, sizeof d->url, "%s", url);
    if (d->method == DOWNLOAD_POST && d->status != 307 && d->status != 308) {
        d->method = DOWNLOAD_GET;
        EngineFree(d->postBody);
        d->postBody = nullptr;
        d->postSize = 0;
    }
    EngineFree(d->request);
    d->request = nullptr;
    d->requestSize = 0;
    d->requestSent = 0;
    d->lines = {};
    d->contentLength = -1;
    d->received = 0;
    d->redirects += 1;
    d->state = 0;
}

// The end of a redirect's header: the transfer starts over at its target,
// or fails when it may not follow.
void EndRedirect(int slot, DownloadRecord* d) {
    char next[kUrlMax];
    const bool resolved =
        d->location[0] && ResolveLocation(d->url, d->location, next, sizeof next) == 0;
    if (resolved) strcpy(d->location, next);
    if (!d->follow) {
        if (d->method == DOWNLOAD_GET) LogAddFormat("接続に失敗しました (戻り値:%d)", d->status);
        CloseDownload(slot, 2, DOWNLOAD_REDIRECT);
        return;
    }
    if (d->redirects >= kRedirectMax) {
        LogAddFormat("リダイレクトが %d 回を越えたため中断しました", kRedirectMax);
        CloseDownload(slot, 2, DOWNLOAD_REDIRECT);
        return;
    }
    if (!d->location[0]) {
        LogAdd("リダイレクト先が示されていません\n");
        CloseDownload(slot, 2, DOWNLOAD_REDIRECT);
        return;
    }
    if (!resolved) {
        LogAddFormat("リダイレクト先 %s には移れません", d->location);
        CloseDownload(slot, 2, DOWNLOAD_REDIRECT);
        return;
    }
    LogAddFormat("リダイレクト先 %s に移ります", next);
    Restart(slot, d, next);
}

// The header of a redirect: its "Location:" is kept; the rest is passed over.
void StepRedirect(int slot, DownloadRecord* d, int closed) {
    char line[kResponseLineMax];
    for (;;) {
        if (HeaderLine(slot, d, closed, line) != 0) return;
        if (!strchr(line, ':')) return EndRedirect(slot, d);
        if (strncasecmp(line, "Location:", 9) != 0) continue;
        const char* value = line + 9;
        while (*value == ' ' || *value == '\t') ++value;
        size_t n = strlen(value);
        while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == ' ' || value[n - 1] == '\t')) --n;
        // A line as long as the buffer may have been cut: no target then.
        if (strlen(line) >= static_cast<size_t>(kResponseLineMax - 1) || n >= sizeof d->location)
            n = 0;
        memcpy(d->location, value, n);
        d->location[n] = '\0';
    }
}

void StepGetPost(int slot, DownloadRecord* d, int closed) {
    char line[kResponseLineMax];
    switch (d->state) {
        case 0: {
            const int sent = SendRequest(d);
            if (sent < 0) CloseDownload(slot, 2, DOWNLOAD_NO_MEMORY);
            if (sent == 0) d->state = 1;
            return;
        }
        case 1: {
            const int status = ReadStatus(slot, d, closed);
            if (status == 1) d->state = 2;
            if (status != 2) return;
            d->state = 5;
            return StepRedirect(slot, d, closed);
        }
        case 2: {
            if (HeaderLine(slot, d, closed, line) != 0) return;
            if (strchr(line, ':')) {
                if (strncasecmp(line, "Content-Length:", 15) == 0) TakeContentLength(slot, d, line);
                return;  // one header a pass
            }
            d->state = 3;
            return ReceiveBody(slot, d);
        }
        case 3:
            return ReceiveBody(slot, d);
        case 5:
            return StepRedirect(slot, d, closed);
        default:
            return;
    }
}

void StepHead(int slot, DownloadRecord* d, int closed) {
    char line[kResponseLineMax];
    if (d->state == 0) {
        const int sent = SendRequest(d);
        if (sent < 0) CloseDownload(slot, 2, DOWNLOAD_NO_MEMORY);
        if (sent != 0) return;
        d->state = 1;
    }
    if (d->state == 1) {
        const int status = ReadStatus(slot, d, closed);
        if (status == 2) d->state = 5;
        if (status == 1) d->state = 2;
    }
    if (d->state == 5) return StepRedirect(slot, d, closed);
    if (d->state != 2) return;
    if (HeaderLine(slot, d, closed, line) != 0) return;
    if (strncasecmp(line, "Content-Length:", 15) == 0) {
        if (TakeContentLength(slot, d, line) == 0) Finish(slot, d);
        return;
    }
    // The end of the header without a length: nothing more will tell.
    if (!strchr(line, ':')) Finish(slot, d);
}

// The server closed and nothing waits: the end of a body without a length
// (or of one whose length has been reached) is success, anything else a
// lost connection.
void ClosedWithNothingLeft(int slot, DownloadRecord* d) {
    if (d->method != DOWNLOAD_HEAD && d->state == 3 &&
        (d->contentLength < 0 || d->received >= d->contentLength))
        return Finish(slot, d);
    CloseDownload(slot, 2, DOWNLOAD_CONNECTION);
}

bool SafeRequestText(const char* s) {
    if (!s || !*s || strlen(s) > static_cast<size_t>(kUrlPartMax)) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F) return false;
    return true;
}

// Fills a record from AddDownload; the handle is the transfer's from here.
int FillDownload(int slot, int method, int handle, const char* url, const char* host,
                 const char* target, int port, const void* postData, int postSize, int toMemory,
                 const char* filePath) {
    DownloadRecord* d = RecordOf(slot);
    d->method = method;
    d->follow = g_network.download.followRedirects;
    // A redirect's relative target is read against this.
    if (url)
        snprintf(d->url, sizeof d->url, "%s", url);
    else
        snprintf(d->url, sizeof d->url, "http://%s:%d%s", host, port, target);
    d->handle = handle;
    d->destination = toMemory || method == DOWNLOAD_HEAD ? 1 : 0;
    d->memoryLimit = g_network.download.memoryLimit;
    strcpy(d->host, host);
    strcpy(d->target, target);
    d->port = port;
    if (method == DOWNLOAD_POST && postSize > 0) {
        d->postBody = static_cast<unsigned char*>(
            EngineAlloc(static_cast<size_t>(postSize), "QvNetwork", __LINE__));
        if (!d->postBody) {
            CloseDownload(slot, 2, DOWNLOAD_NO_MEMORY);
            FreeRecord(slot);
            return LogAdd("ダウンロード処理用データ領域の確保に失敗しました\n");
        }
        memcpy(d->postBody, postData, static_cast<size_t>(postSize));
        d->postSize = postSize;
    }
    if (d->destination == 0) {
        char part[sizeof d->path + 8];
        if (snprintf(d->path, sizeof d->path, "%s", filePath) >= static_cast<int>(sizeof d->path) ||
            PartName(d, part, sizeof part) != 0 || (d->file = SysFileCreateWrite(part)) < 0) {
            LogAddFormat("ダウンロード先のファイル %s を開けませんでした", filePath);
            CloseDownload(slot, 2, DOWNLOAD_FILE_ERROR);
            FreeRecord(slot);
            return -1;
        }
    }
    return slot;
}

bool ValidRequest(int method, const void* postData, int postSize, int toMemory,
                  const char* filePath) {
    if (method < DOWNLOAD_GET || method > DOWNLOAD_HEAD) return false;
    if (postSize < 0 || (postSize > 0 && !postData)) return false;
    (void)toMemory;
    (void)filePath;
    return true;
}

}  // namespace

int ClearDownloads() {
    // Transfers started before the engine did are closed, not forgotten.
    EndAllDownloads();
    g_network.downloads = {};
    return 0;
}

int StartDownload(int method, const char* url, const void* postData, int postSize, int toMemory,
                  const char* filePath) {
    if (!url || !ValidRequest(method, postData, postSize, toMemory, filePath))
        return LogAdd("ダウンロードの指定が不正です\n");
    const int slot = AddDownload();
    if (slot < 0) return -1;
    char host[kUrlPartMax + 1], target[kUrlPartMax + 1], fileName[kUrlPartMax + 1];
    int port = 0;
    const int useProxy = g_network.download.proxyHost[0] != '\0';
    const int handle = OpenDownloadConnection(url, useProxy, host, target, fileName, &port);
    if (handle < 0) {
        FreeRecord(slot);
        return -1;
    }
    char safeName[kUrlPartMax + 1];
    SafeFileName(fileName, safeName);
    return FillDownload(slot, method, handle, url, host, target, port, postData, postSize, toMemory,
                        filePath && *filePath ? filePath : safeName);
}

int StartDownloadOnHandle(int method, int handle, const char* host, const char* target, int port,
                          const void* postData, int postSize, int toMemory, const char* filePath) {
    if (!ValidRequest(method, postData, postSize, toMemory, filePath) || !SafeRequestText(host) ||
        !SafeRequestText(target) ||
        (!toMemory && method != DOWNLOAD_HEAD && (!filePath || !*filePath)) ||
        !NetRecordOf(handle)) {
        if (NetRecordOf(handle)) CloseNetWork(handle);
        return LogAdd("ダウンロードの指定が不正です\n");
    }
    const int slot = AddDownload();
    if (slot < 0) {
        CloseNetWork(handle);
        return -1;
    }
    return FillDownload(slot, method, handle, nullptr, host, target, port, postData, postSize,
                        toMemory, filePath);
}

int StepDownloads() {
    DownloadTable& t = g_network.downloads;
    if (t.count == 0) return 0;
    for (int slot = 0; slot < kDownloadMax; ++slot) {
        DownloadRecord* d = t.records[slot];
        if (!d || d->result != -1) continue;
        const int connected = GetNetWorkAcceptState(d->handle);
        const int waiting = GetNetWorkDataLength(d->handle);
        if (connected < 0 || waiting < 0) {
            CloseDownload(slot, 2, DOWNLOAD_CONNECTION);
            continue;
        }
        if (connected == 0 && waiting == 0) {
            ClosedWithNothingLeft(slot, d);
            continue;
        }
        if (d->method == DOWNLOAD_HEAD)
            StepHead(slot, d, connected == 0);
        else
            StepGetPost(slot, d, connected == 0);
    }
    return 0;
}

int EndDownload(int slot) {
    DownloadRecord* d = RecordOf(slot);
    if (!d) return -1;
    if (d->result == -1)
        CloseDownload(slot, 2, DOWNLOAD_CANCELLED);
    else
        CloseDownload(slot, 0, -1);
    FreeRecord(slot);
    return 0;
}

int EndAllDownloads() {
    for (int slot = 0; slot < kDownloadMax; ++slot)
        if (g_network.downloads.records[slot]) EndDownload(slot);
    return 0;
}

int CancelDownload(int slot) {
    DownloadRecord* d = RecordOf(slot);
    if (!d) return -1;
    if (d->result == -1) CloseDownload(slot, 2, DOWNLOAD_CANCELLED);
    return 0;
}

int GetDownloadInfo(int slot, DownloadInfo* out) {
    const DownloadRecord* d = RecordOf(slot);
    if (!d || !out) return -1;
    out->result = d->result;
    out->detail = d->detail;
    out->received = d->received;
    out->contentLength = d->contentLength;
    return 0;
}

int GetDownloadBody(int slot, const void** data, int* size) {
    const DownloadRecord* d = RecordOf(slot);
    if (!d || d->result != 0 || d->destination != 1 || d->method == DOWNLOAD_HEAD) return -1;
    static const unsigned char kEmpty = 0;
    if (data) *data = d->body ? d->body : &kEmpty;
    if (size) *size = d->received;
    return 0;
}

int SetDownloadProxy(const char* host, int port) {
    DownloadSettings& s = g_network.download;
    if (!host || !*host) {
        s.proxyHost[0] = '\0';
        s.proxyPort = 0;
        return 0;
    }
    if (port == -1) port = 80;
    if (!SafeRequestText(host) || port < 1 || port > 65535)
        return LogAddFormat("プロキシの指定が不正です (%d)", port);
    strcpy(s.proxyHost, host);
    s.proxyPort = port;
    return 0;
}

int SetDownloadFollowRedirects(int flag) {
    if (flag != 0 && flag != 1) return -1;
    g_network.download.followRedirects = flag;
    return 0;
}

int GetDownloadLocation(int slot, char* out, int size) {
    const DownloadRecord* d = RecordOf(slot);
    if (!d || !d->location[0] || !out || size <= 0) return -1;
    if (strlen(d->location) >= static_cast<size_t>(size)) return -1;
    strcpy(out, d->location);
    return 0;
}

int SetDownloadMemoryLimit(int bytes) {
    if (bytes <= 0) return LogAddFormat("メモリに受け取るデータの上限 %d バイトが不正です", bytes);
    g_network.download.memoryLimit = bytes;
    return 0;
}

int ReadResponseLine(int handle, char* line, ResponseLineState* st) {
    char peeked[kResponseLineMax];
    for (int round = 0; round < kResponseHeaderMax / kResponseLineMax + 2; ++round) {
        const int n = NetWorkRecvToPeek(handle, peeked, kResponseLineMax);
        if (n <= 0) return -1;
        int lineDone = 0;
        const int take = ScanResponseLine(peeked, n, line, st, &lineDone);
        if (take == 0) return st->total + n > kResponseHeaderMax ? -2 : -1;
        if (NetWorkRecv(handle, peeked, take) != take) return -1;
        st->total += take;
        if (st->total > kResponseHeaderMax) return -2;
        if (lineDone) return 0;
    }
    return -1;
}
