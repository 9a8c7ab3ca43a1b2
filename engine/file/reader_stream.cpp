// ReaderStream set-up for the image and sound readers.
#include "file/file_local.h"

// When opening fails, the record stays cleared, so ReaderStreamClose on it returns -1.
int ReaderStreamOpenFile(ReaderStream* out, const char* path) {
    if (!out) return -1;
    *out = ReaderStream{};
    const FileHandle h = FileOpen(path, 0, 0);
    if (!h) return -1;
    out->table = *FileStreamTable();
    out->handle = h;
    return 0;
}

// The bytes are not copied, so data must outlive the stream.
int ReaderStreamOpenMemory(ReaderStream* out, const void* data, int64_t size) {
    if (!out) return -1;
    *out = ReaderStream{};
    MemoryStream* m = MemoryStreamOpen(data, size);
    if (!m) return -1;
    out->table = *MemoryStreamTable();
    out->handle = reinterpret_cast<StreamHandle>(m);
    return 0;
}

int ReaderStreamClose(ReaderStream* s) {
    if (!s || !s->table.close) return -1;
    // Clearing the record afterwards makes a second close return -1 without reusing the released
    // handle.
    const int result = s->table.close(s->handle);
    *s = ReaderStream{};
    return result;
}
