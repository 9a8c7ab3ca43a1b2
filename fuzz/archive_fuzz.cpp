// Opens and reads every member of an arbitrary archive, both through the
// tool's image reader and through FileOpen on a file in a private folder.
// The input is the archive's plain (descrambled) bytes, so mutations land on
// fields rather than on key noise.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "file/archive.h"
#include "file/file.h"

namespace {

// A private folder, named in upper case so the archive search finds it without
// scanning /tmp. The current directory stays (libFuzzer reads its corpus by
// relative paths).
char g_folder[64];

const std::string Folder() {
    if (!g_folder[0]) {
        snprintf(g_folder, sizeof g_folder, "/tmp/QVFUZZ%d", static_cast<int>(getpid()));
        mkdir(g_folder, 0700);
        atexit([] {
            char qva[80];
            snprintf(qva, sizeof qva, "%s/FZ.QVA", g_folder);
            unlink(qva);
            rmdir(g_folder);
        });
    }
    return g_folder;
}

void ReadAll(const char* path) {
    const FileHandle h = FileOpen(path, 0, 0);
    if (!h) return;
    unsigned char buf[4096];
    int rounds = 0;
    while (FileRead(buf, 1, sizeof buf, h) > 0 && ++rounds < 4096) {
    }
    FileSeek(h, -5, kSeekEnd);
    FileRead(buf, 3, 7, h);
    FileTell(h);
    FileEof(h);
    FileClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = Folder();
    std::vector<unsigned char> image(data, data + size);
    uint8_t key[12];
    ArchiveMakeKey(nullptr, key);
    ArchiveScramble(image.data(), image.size(), 0, key);

    ArchiveImage view;
    std::string error;
    std::vector<std::string> paths = {dir + "/FZ/A.BIN", dir + "/FZ/SUB/B.BIN", dir + "/FZ/X"};
    if (ArchiveImageLoad(image.data(), image.size(), nullptr, &view, &error) == 0) {
        for (const ArchiveImageMember& m : view.members) {
            if (m.isDir) continue;
            std::vector<unsigned char> out;
            ArchiveImageRead(view, m.entry, &out, &error);
            if (paths.size() < 32) paths.push_back(dir + "/FZ/" + m.path);
        }
    }

    FILE* f = fopen((dir + "/FZ.QVA").c_str(), "wb");
    if (!f) abort();
    if (!image.empty()) fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    for (const std::string& p : paths) ReadAll(p.c_str());
    ArchiveCloseUnused();
    g_archive.lastUsed = {};
    return 0;
}
