// The public calls of connections and HTTP transfers: each takes the call
// lock, checks what the network does not check itself and runs the
// network's routine.
#include "core/call_lock.h"
#include "core/handle_table.h"
#include "core/log.h"
#include "network/network.h"
#include "qv.h"

namespace {

// Shared refusal of the calls that take a transfer number. They do not test the number first: the
// network's routine is run, and its failure is reported here.
int BadTransfer(CallLockGuard& lock, int transfer) {
    return lock.Refuse("ダウンロード番号 %d は有効ではありません", transfer);
}

}  // namespace

extern "C" {

// Resolves the host name to an address, then connects to it. The lookup runs with the call lock
// held, so other public calls wait until it ends. The port is passed on unchecked.
int ConnectToHost(const char* host, int port) {
    CallLockGuard lock(__func__);
    // The null test must come first, as the second test reads the first character.
    if (!host || !*host) return lock.Refuse("接続先ホストが指定されていません");
    // Room for exactly four bytes, an IPv4 address; ResolveHost must not write more.
    uint8_t address[4];
    if (ResolveHost(host, address) != 0)
        return lock.Refuse("接続先ホスト %s が見つかりませんでした", host);
    return lock.Result(ConnectNetWork(address, port));
}

// Takes the same steps as ConnectToHost and differs only in the routine that connects, so a change
// to the host checks belongs in both.
int OpenNewConnection(const char* host, int port) {
    CallLockGuard lock(__func__);
    if (!host || !*host) return lock.Refuse("接続先ホストが指定されていません");
    uint8_t address[4];
    if (ResolveHost(host, address) != 0)
        return lock.Refuse("接続先ホスト %s が見つかりませんでした", host);
    return lock.Result(ConnectNetWorkNew(address, port));
}

int ListenForConnections(int port) {
    CallLockGuard lock(__func__);
    return lock.Result(ListenNetWork(port));
}

int GetListeningPort(void) {
    CallLockGuard lock(__func__);
    // Handed back without lock.Result, so the guard is not told of this value.
    return GetListenNetWorkPort();
}

int StopListening(void) {
    CallLockGuard lock(__func__);
    return lock.Result(StopListenNetWork());
}

int TakeNewConnection(void) {
    CallLockGuard lock(__func__);
    return TakeNewNetWork();
}

int CloseConnection(int handle) {
    CallLockGuard lock(__func__);
    // The handle is tested before any other argument, so a bad handle is the refusal reported when
    // several arguments are wrong.
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    return lock.Result(CloseNetWork(handle));
}

int SendConnectionData(int handle, const void* data, int size) {
    CallLockGuard lock(__func__);
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    if (size < 0) return lock.Refuse("サイズ %d が負です", size);
    // A null pointer is accepted with size 0, as there is nothing to read: (nullptr, 0) reaches
    // NetWorkSend, while (nullptr, 1) is refused.
    if (size > 0 && !data) return lock.Refuse("データがありません");
    return lock.Result(NetWorkSend(handle, data, size));
}

int ReceiveConnectionData(int handle, void* buffer, int size) {
    CallLockGuard lock(__func__);
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    if (size < 0) return lock.Refuse("サイズ %d が負です", size);
    if (size > 0 && !buffer) return lock.Refuse("バッファがありません");
    return lock.Result(NetWorkRecv(handle, buffer, size));
}

// Makes the same checks in the same order as ReceiveConnectionData; only the network routine
// differs.
int PeekConnectionData(int handle, void* buffer, int size) {
    CallLockGuard lock(__func__);
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    if (size < 0) return lock.Refuse("サイズ %d が負です", size);
    if (size > 0 && !buffer) return lock.Refuse("バッファがありません");
    return lock.Result(NetWorkRecvToPeek(handle, buffer, size));
}

int GetConnectionDataLength(int handle) {
    CallLockGuard lock(__func__);
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    return GetNetWorkDataLength(handle);
}

int GetConnectionState(int handle) {
    CallLockGuard lock(__func__);
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    return GetNetWorkAcceptState(handle);
}

int EndConnectionSending(int handle) {
    CallLockGuard lock(__func__);
    if (!NetWorkHandleValid(handle)) return RefuseHandle(lock, HANDLE_NETWORK, handle);
    return lock.Result(ShutdownNetWorkSend(handle));
}

// The flag is neither checked nor normalised here, and the routine's value goes back as it is.
int SetConnectionFramedMode(int flag) {
    CallLockGuard lock(__func__);
    return SetNetWorkFramedMode(flag);
}

int SetConnectionAutoClose(int flag) {
    CallLockGuard lock(__func__);
    return SetNetWorkAutoClose(flag);
}

int SetConnectionBlockLimit(int bytes) {
    CallLockGuard lock(__func__);
    return lock.Result(SetNetWorkBlockLimit(bytes));
}

// A GET has no body, hence the null data and size 0. Only the path pointer is tested: null gives 1
// as the fifth argument, while an empty string still counts as a path and gives 0.
int StartHttpGet(const char* url, const char* path) {
    CallLockGuard lock(__func__);
    return lock.Result(StartDownload(DOWNLOAD_GET, url, nullptr, 0, path ? 0 : 1, path));
}

// Unlike SendConnectionData, data and size are not checked here but go to StartDownload as given.
int StartHttpPost(const char* url, const void* data, int size, const char* path) {
    CallLockGuard lock(__func__);
    return lock.Result(StartDownload(DOWNLOAD_POST, url, data, size, path ? 0 : 1, path));
}

int StartHttpHead(const char* url) {
    CallLockGuard lock(__func__);
    return lock.Result(StartDownload(DOWNLOAD_HEAD, url, nullptr, 0, 1, nullptr));
}

// Each output pointer may be null when the caller does not want that value. On a refused transfer
// none of them is written.
int GetHttpTransferState(int transfer, int* detail, int* received, int* contentLength) {
    CallLockGuard lock(__func__);
    DownloadInfo info;
    if (GetDownloadInfo(transfer, &info) != 0) return BadTransfer(lock, transfer);
    if (detail) *detail = info.detail;
    if (received) *received = info.received;
    if (contentLength) *contentLength = info.contentLength;
    // The running test must come before the next one, which would take -1 for a failure. A result
    // of 0 gives HTTP_FINISHED, and any other value, such as 3, gives HTTP_FAILED.
    if (info.result == -1) return HTTP_RUNNING;
    return info.result == 0 ? HTTP_FINISHED : HTTP_FAILED;
}

int GetHttpBody(int transfer, const void** data, int* size) {
    CallLockGuard lock(__func__);
    // One message covers every failure of the routine, so the caller cannot tell an unknown number
    // from a transfer without data.
    if (GetDownloadBody(transfer, data, size) != 0)
        return lock.Refuse("ダウンロード番号 %d には受け取ったデータがありません", transfer);
    return 0;
}

int CancelHttpTransfer(int transfer) {
    CallLockGuard lock(__func__);
    return CancelDownload(transfer) == 0 ? 0 : BadTransfer(lock, transfer);
}

int EndHttpTransfer(int transfer) {
    CallLockGuard lock(__func__);
    return EndDownload(transfer) == 0 ? 0 : BadTransfer(lock, transfer);
}

int SetHttpProxy(const char* host, int port) {
    CallLockGuard lock(__func__);
    return lock.Result(SetDownloadProxy(host, port));
}

int SetHttpFollowRedirects(int flag) {
    CallLockGuard lock(__func__);
    if (SetDownloadFollowRedirects(flag) != 0)
        return lock.Refuse("リダイレクトの指定が不正です (%d)", flag);
    return 0;
}

int GetHttpLocation(int transfer, char* url, int size) {
    CallLockGuard lock(__func__);
    DownloadInfo info;
    // The info itself is not used; the lookup only proves that the number is known, so that a bad
    // number and a bad buffer get different refusals.
    if (GetDownloadInfo(transfer, &info) != 0) return BadTransfer(lock, transfer);
    if (!url || size <= 0) return lock.Refuse("リダイレクト先を受け取る領域が不正です (%d)", size);
    if (GetDownloadLocation(transfer, url, size) != 0)
        return lock.Refuse("ダウンロード番号 %d のリダイレクト先を渡せません", transfer);
    return 0;
}

int SetHttpMemoryLimit(int bytes) {
    CallLockGuard lock(__func__);
    return lock.Result(SetDownloadMemoryLimit(bytes));
}

}  // extern "C"
