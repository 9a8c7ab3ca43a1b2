// qvtool archive: pack a folder into an archive, list, extract and verify one.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file/archive.h"
#include "tools/qvtool/qvtool.h"

namespace {

namespace fs = std::filesystem;

int Fail(const std::string& text) {
    fprintf(stderr, "qvtool archive: %s\n", text.c_str());
    return 1;
}

// fread gives 0 both at the end and on an error, and ferror tells the two apart. An empty file is
// a success with out empty; after an error out may hold the part that was read.
bool ReadFile(const char* path, std::vector<unsigned char>* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    out->clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Writes through a temporary file beside path, renamed to path only once
// every byte has reached the disk: a failed write (a full disk, a lost
// device) leaves no half-written file under the final name, and a file
// that was there before stays as it was.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
    std::string tmp = path + ".XXXXXX";
    // The template sits in the folder of path, so the rename stays within one file system and
    // replaces the old file in one step. mkstemp puts the real name over the X's in tmp, and
    // rename and unlink depend on that.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so the old value goes back at once; left at 0, it
    // would open up the folders that Extract creates next.
    umask(mask);
    // With a umask of 022 this gives 0666 & ~022 = 0644.
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        // A signal before any byte was written is no failure, and the same piece is tried again. A
        // short write moves done on, and a result of 0 counts as a failure, so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // close stands on the left of && so that it runs even after an earlier failure; the other way
    // round the descriptor would leak.
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

struct Args {
    std::vector<std::string> positional;
    int version = 3;
    int compress = 0;
    int secondKey = 0;
    std::string key;
};

// Options and positional arguments may come in any order. An option that lacks its value, such as
// a final --key, misses its own branch and is refused by the test for a leading "--".
int ParseArgs(int argc, char** argv, int first, Args* a) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compress") {
            a->compress = 1;
        } else if (arg == "--second-key") {
            a->secondKey = 1;
        } else if (arg == "--version" && i + 1 < argc) {
            char* end;
            const long v = strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 3) return -1;
            a->version = static_cast<int>(v);
        } else if (arg == "--key" && i + 1 < argc) {
            a->key = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return -1;
        } else {
            a->positional.push_back(arg);
        }
    }
    return 0;
}

// Reads positional[0] unchecked, so each caller tests the argument count first. Errors are printed
// here, and callers just return 1.
int Load(const Args& a, ArchiveImage* image) {
    std::vector<unsigned char> bytes;
    if (!ReadFile(a.positional[0].c_str(), &bytes)) return Fail("cannot read " + a.positional[0]);
    std::string error;
    if (ArchiveImageLoad(bytes.data(), bytes.size(), a.key.c_str(), image, &error) != 0)
        return Fail(a.positional[0] + ": " + error);
    return 0;
}

int Pack(const Args& a) {
    if (a.positional.size() != 2) return Fail("pack needs DIR and OUT");
    ArchivePackOptions opt;
    opt.version = a.version;
    opt.compress = a.compress;
    opt.keyString = a.key;
    opt.secondKey = a.secondKey;
    std::vector<unsigned char> out;
    std::string error;
    // The archive is built whole in memory before OUT is touched, so a folder that cannot be
    // packed leaves an old OUT alone.
    if (ArchivePackFolder(a.positional[0].c_str(), opt, &out, &error) != 0) return Fail(error);
    if (!WriteFile(a.positional[1], out)) return Fail("cannot write " + a.positional[1]);
    return 0;
}

int List(const Args& a) {
    if (a.positional.size() != 1) return Fail("list needs ARCHIVE");
    ArchiveImage image;
    if (Load(a, &image) != 0) return 1;
    printf("version %u\n", image.archive.header.version);
    for (const ArchiveImageMember& m : image.members) {
        if (m.isDir) {
            printf("%10s %10s  %s/\n", "-", "-", m.path.c_str());
        } else if (m.entry.packedSize != kArchiveNone && image.archive.header.version >= 2) {
            // A packed size is printed only from version 2 on; below that packedSize is ignored
            // and a file is listed as stored.
            printf("%10u %10u  %s\n", m.entry.size, m.entry.packedSize, m.path.c_str());
        } else {
            printf("%10u %10s  %s\n", m.entry.size, "stored", m.path.c_str());
        }
    }
    return 0;
}

int Extract(const Args& a) {
    if (a.positional.size() != 2) return Fail("extract needs ARCHIVE and DIR");
    ArchiveImage image;
    if (Load(a, &image) != 0) return 1;
    const fs::path root = a.positional[1];
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return Fail("cannot create " + root.string());
    for (const ArchiveImageMember& m : image.members) {
        // Member names never hold '/', "." or ".." (checked when loading), so
        // every path stays inside root.
        const fs::path out = root / m.path;
        // WriteFile makes no folders, so a folder has to come before its files in image.members.
        // One that already exists is no error.
        if (m.isDir) {
            fs::create_directories(out, ec);
            if (ec) return Fail("cannot create " + out.string());
            continue;
        }
        std::vector<unsigned char> data;
        std::string error;
        if (ArchiveImageRead(image, m.entry, &data, &error) != 0)
            return Fail(m.path + ": " + error);
        if (!WriteFile(out.string(), data)) return Fail("cannot write " + out.string());
    }
    return 0;
}

// Reads each file as Extract does but drops the data, and goes on after a failure so that one run
// names each damaged file. The names go to stderr and the totals to stdout.
int Verify(const Args& a) {
    if (a.positional.size() != 1) return Fail("verify needs ARCHIVE");
    ArchiveImage image;
    if (Load(a, &image) != 0) return 1;
    int bad = 0, files = 0;
    for (const ArchiveImageMember& m : image.members) {
        if (m.isDir) continue;
        ++files;
        std::vector<unsigned char> data;
        std::string error;
        if (ArchiveImageRead(image, m.entry, &data, &error) != 0) {
            fprintf(stderr, "%s: %s\n", m.path.c_str(), error.c_str());
            ++bad;
        }
    }
    printf("%d files, %d damaged\n", files, bad);
    return bad ? 1 : 0;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Fail("missing subcommand (pack, list, extract, verify)");
    Args a;
    // Options are parsed before the subcommand is looked at, so "bad option" wins over "unknown
    // subcommand".
    if (ParseArgs(argc, argv, 2, &a) != 0) return Fail("bad option");
    const std::string sub = argv[1];
    if (sub == "pack") return Pack(a);
    if (sub == "list") return List(a);
    if (sub == "extract") return Extract(a);
    if (sub == "verify") return Verify(a);
    return Fail("unknown subcommand " + sub);
}

}  // namespace

QVTOOL_COMMAND("archive",
               "  archive pack DIR OUT [--version N] [--compress] [--key STRING] [--second-key]\n"
               "  archive list ARCHIVE [--key STRING]\n"
               "  archive extract ARCHIVE DIR [--key STRING]\n"
               "  archive verify ARCHIVE [--key STRING]\n",
               Run);
