#include "platform/save_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>

namespace {

// The armed fault of the test hook; taken (and cleared) by one write.
struct FaultState {
    std::atomic<int> armed{0};
    SysAtomicWriteFault fault{-1, 0, 0};
};
FaultState g_fault;

SysAtomicWriteFault TakeFault() {
    if (!g_fault.armed.exchange(0)) return {-1, 0, 0};
    return g_fault.fault;
}

// Writes everything, retrying short writes and signals: 0, or -1 with errno.
int WriteAll(int fd, const unsigned char* p, size_t n, const SysAtomicWriteFault& fault) {
    size_t done = 0;
    while (done < n) {
        size_t want = n - done;
        if (fault.failAfterBytes >= 0) {
            const auto limit = static_cast<size_t>(fault.failAfterBytes);
            if (done >= limit) {
                errno = fault.error;
                return -1;
            }
            if (want > limit - done) want = limit - done;
        }
        const ssize_t r = write(fd, p + done, want);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(r);
    }
    return 0;
}

}  // namespace

int SysUserDataDir(char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    const char* xdg = getenv("XDG_DATA_HOME");
    int n;
    if (xdg && xdg[0] == '/') {
        n = snprintf(buf, size, "%s", xdg);
    } else {
        // A relative XDG_DATA_HOME is to be ignored, as if it were unset.
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return -1;
        n = snprintf(buf, size, "%s/.local/share", home);
    }
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return -1;
    }
    // One trailing '/' less, so that names join with exactly one.
    while (n > 1 && buf[n - 1] == '/') buf[--n] = '\0';
    return 0;
}

int SysMakeDirs(const char* path, unsigned mode) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    char p[PATH_MAX];
    const size_t len = strlen(path);
    if (len >= sizeof p) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(p, path, len + 1);
    // Each prefix that ends before a '/' (and the whole path) in turn; a
    // folder made meanwhile by someone else counts as made.
    for (size_t i = 1; i <= len; ++i) {
        if (i < len && p[i] != '/') continue;
        const char keep = p[i];
        p[i] = '\0';
        if (mkdir(p, mode) != 0 && errno != EEXIST) {
            // A folder that exists may still refuse mkdir (a read-only
            // file system says so before it says that the name exists).
            const int why = errno;
            struct stat st;
            if (stat(p, &st) != 0 || !S_ISDIR(st.st_mode)) {
                errno = why;
                return -1;
            }
        }
        p[i] = keep;
    }
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int SysFileWriteAtomic(const char* path, const void* data, size_t n, int* error) {
    const SysAtomicWriteFault fault = TakeFault();
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = 0;
    if (!path || !*path || (!data && n > 0)) {
        err = EINVAL;
        return -1;
    }
    char tmp[PATH_MAX];
    if (snprintf(tmp, sizeof tmp, "%s.tmp-XXXXXX", path) >= static_cast<int>(sizeof tmp)) {
        err = ENAMETOOLONG;
        return -1;
    }
    const int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // The steps in order; the first that fails leaves its errno and the
    // temporary file is taken away again.
    struct stat old;
    const mode_t mode = stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644;
    int ok = fchmod(fd, mode) == 0 &&
             WriteAll(fd, static_cast<const unsigned char*>(data), n, fault) == 0;
    if (ok && fault.failSync) {
        errno = fault.error;
        ok = 0;
    }
    ok = ok && fsync(fd) == 0;
    if (!ok) err = errno;
    if (close(fd) != 0 && ok) {
        err = errno;
        ok = 0;
    }
    if (ok && rename(tmp, path) != 0) {
        err = errno;
        ok = 0;
    }
    if (!ok) {
        unlink(tmp);
        return -1;
    }
    // The new name must reach the disk too. Past the rename the old file is
    // gone whatever happens, so a folder that cannot be flushed (some file
    // systems refuse) does not make the save a failure.
    char dir[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else if (slash == path)
        snprintf(dir, sizeof dir, "/");
    else
        snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
    const int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

void SysTestAtomicWriteFault(const SysAtomicWriteFault& fault) {
    g_fault.fault = fault;
    g_fault.armed.store(fault.failAfterBytes >= 0 || fault.failSync ? 1 : 0);
}
