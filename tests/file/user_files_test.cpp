// The files a program keeps through the public calls: the save folder under
// the user's data folder, saves that never leave half a file (faults
// injected into the platform's write), and whole files read into memory
// from plain files and archives.
#include "file/user_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "file/archive.h"
#include "platform/save_file.h"
#include "qv.h"
#include "support/engine_env.h"

namespace {

// Saves and restores the environment variables that decide where the save folder lies, since they
// belong to the process and not to the test. It also checks after each test that the block count
// is back at its starting value.
class UserFiles : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        g_log = LogState{};
        LogSetFolder(dir.path().c_str());
        LogStart();
        baseBlocks = g_mem.count;
        // Same order as the names array in TearDown, which pairs them by index. An unset variable
        // is kept as nullopt, because an empty one is a different state and has to be restored as
        // such.
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* v = getenv(name);
            saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        const char* names[] = {"XDG_DATA_HOME", "HOME"};
        for (int i = 0; i < 2; ++i) {
            if (saved[i])
                setenv(names[i], saved[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
        // Checked before the shared environment is taken down, so a loaded file that a test forgot
        // to free fails that test.
        EXPECT_EQ(g_mem.count, baseBlocks) << "blocks left allocated";
        g_log = LogState{};
        // One test switches the text encoding to UTF-8; the reset keeps that from reaching the
        // tests after it.
        g_text = TextSettings{};
        EngineEnv::TearDown();
    }
    // Files in the folder whose names start with prefix.
    std::vector<std::string> FilesStarting(const std::string& folder, const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // With a start position of 0, rfind can match only at the beginning, so this is a
            // prefix test.
            if (name.rfind(prefix, 0) == 0) out.push_back(name);
        }
        return out;
    }
    static unsigned Mode(const std::string& path) {
        // Zeroed first, so a path that cannot be examined gives mode 0 and fails the comparison
        // instead of returning leftover bytes.
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    std::vector<std::optional<std::string>> saved;
    int baseBlocks = 0;
};

}  // namespace

TEST_F(UserFiles, SaveFolderFollowsTheDataHomeAndMakesPrivateFolders) {
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    // A relative or empty XDG_DATA_HOME counts as unset, and the folder under HOME is used. Only
    // an absolute path is followed.
    const struct {
        const char* xdg;  // null: unset
        std::string want;
    } cases[] = {
        {nullptr, home + "/.local/share/Game"},
        {"relative/data", home + "/.local/share/Game"},
        {"", home + "/.local/share/Game"},
        {"XDG", dir.File("XDG/deeper/Game")},  // replaced by an absolute path below
    };
    setenv("HOME", home.c_str(), 1);
    // Set explicitly so that the check for 0755 further down does not depend on the umask the
    // tests run under.
    chmod(home.c_str(), 0755);
    for (const auto& c : cases) {
        std::string xdg = c.xdg ? c.xdg : "";
        if (xdg == "XDG") xdg = dir.File("XDG/deeper/");  // a trailing '/' joins with one
        if (c.xdg)
            setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        char buf[512];
        const int n = GetSaveFolder("Game", buf, sizeof buf);
        // The result is the length of the path without its NUL.
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << (c.xdg ? c.xdg : "unset");
        EXPECT_EQ(std::string(buf), c.want);
        EXPECT_TRUE(std::filesystem::is_directory(c.want));
        EXPECT_EQ(Mode(c.want), 0700u);
        // Asking again finds the folder made.
        EXPECT_EQ(GetSaveFolder("Game", buf, sizeof buf), n);
    }
    // Every folder made on the way is private; one that was there is left alone.
    EXPECT_EQ(Mode(home + "/.local"), 0700u);
    EXPECT_EQ(Mode(dir.File("XDG/deeper")), 0700u);
    EXPECT_EQ(Mode(home), 0755u);

    // A buffer one byte short: -1, an empty string, and no folder made.
    unsetenv("XDG_DATA_HOME");
    const std::string want = home + "/.local/share/New";
    // As long as the path itself, which leaves no room for the NUL. One more byte, as in the call
    // with the exact size, is enough.
    std::vector<char> small(want.size(), 'x');
    EXPECT_EQ(GetSaveFolder("New", small.data(), static_cast<int>(small.size())), -1);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'x') << "nothing written besides the NUL";
    EXPECT_FALSE(std::filesystem::exists(want));
    char exact[512];
    EXPECT_EQ(GetSaveFolder("New", exact, static_cast<int>(want.size() + 1)),
              static_cast<int>(want.size()));

    // No usable data folder at all; a folder that cannot be made.
    unsetenv("HOME");
    EXPECT_EQ(GetSaveFolder("Game", exact, sizeof exact), -1);
    dir.Write("file", "not a folder");
    // The data folder now names a plain file, so no folder can be created beneath it.
    setenv("XDG_DATA_HOME", dir.File("file").c_str(), 1);
    EXPECT_EQ(GetSaveFolder("Game", exact, sizeof exact), -1);
    EXPECT_NE(ReadFileBytes(dir.File("AppLog.txt")).find("GetSaveFolder: "), std::string::npos);
}

TEST_F(UserFiles, SaveFolderNamesThatCouldLeaveTheDataFolderAreRefused) {
    // This folder does not exist yet. That it is still missing after the refused names shows that
    // a name is checked before anything is created.
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    for (const char* app :
         {"", ".", "..", "a/b", "/abs", "..\\up", "a\\b", "tab\there", "del\x7f", "line\n"}) {
        // The x must be gone afterwards: a refused name also leaves the caller with an empty
        // string.
        char buf[256] = "x";
        EXPECT_EQ(GetSaveFolder(app, buf, sizeof buf), -1) << app;
        EXPECT_EQ(buf[0], '\0') << app;
    }
    char buf[256];
    EXPECT_EQ(GetSaveFolder(nullptr, buf, sizeof buf), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("data"))) << "nothing made for a refused name";
    // Dots inside a name are fine, and in Shift-JIS a 0x5C trail byte is part
    // of its character ("ソ" is 83 5C), not a separator.
    EXPECT_GT(GetSaveFolder("my.game..v2", buf, sizeof buf), 0);
    EXPECT_GT(GetSaveFolder("\x83\x5C\x83\x74\x83\x67", buf, sizeof buf), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("data/\x83\x5C\x83\x74\x83\x67")));
    // From here on 0x5C is a backslash of its own, so the bytes accepted as one character above
    // are now refused.
    g_text.encoding = kTextUtf8;
    EXPECT_EQ(GetSaveFolder("\x83\x5C", buf, sizeof buf), -1) << "no two-byte characters in UTF-8";
    // The same character in UTF-8. None of its three bytes is below 0x80, so none can be mistaken
    // for a separator.
    EXPECT_GT(GetSaveFolder("\xE3\x82\xBD", buf, sizeof buf), 0);
}

TEST_F(UserFiles, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const std::string path = dir.File("slot1.sav");
    EXPECT_EQ(SaveFileAtomic(path.c_str(), "first", 5), 0);
    EXPECT_EQ(ReadFileBytes(path), "first");
    EXPECT_EQ(Mode(path), 0644u) << "a new save";
    // A mode other than the 0644 of a new save, so the check below can tell kept permissions from
    // fresh ones.
    chmod(path.c_str(), 0640);
    const std::string big(300000, 'b');
    EXPECT_EQ(SaveFileAtomic(path.c_str(), big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(ReadFileBytes(path), big);
    EXPECT_EQ(Mode(path), 0640u) << "a replaced file keeps its permissions";
    // Null data with size 0 is a valid save: the file stays but becomes empty.
    EXPECT_EQ(SaveFileAtomic(path.c_str(), nullptr, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // A path without a folder saves into the current one.
    EXPECT_EQ(SaveFileAtomic("here.sav", "h", 1), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("here.sav")), "h");
    // The temporary file is written beside its target under the target's name plus this suffix, so
    // leftovers would show up in the same folder.
    EXPECT_TRUE(FilesStarting(dir.path(), "slot1.sav.tmp-").empty());
    EXPECT_TRUE(FilesStarting(dir.path(), "here.sav.tmp-").empty());
}

// Every way a save can fail leaves the old file as it was, no temporary
// file beside it, -1 and a log line.
TEST_F(UserFiles, AFailedSaveLeavesTheOldFileIntact) {
    const std::string path = dir.File("slot.sav");
    const std::string old = "the old save";
    dir.Write("slot.sav", old);
    std::filesystem::create_directories(dir.File("folder.sav"));
    // Longer than the 4096 bytes of the second case, so that fault strikes in the middle of the
    // data.
    const std::string data(10000, 'n');
    // The first number of a fault is how many bytes get written before the failure, with -1 for no
    // write failure. The second makes the flush fail and the third is the errno. The last two
    // cases inject nothing and fail because of what is, or is not, at the target path.
    const struct {
        const char* what;
        SysAtomicWriteFault fault;
        std::string target;
    } cases[] = {
        {"disk full at once", {0, 0, ENOSPC}, path},
        {"disk full part way", {4096, 0, ENOSPC}, path},
        {"flush fails", {-1, 1, EIO}, path},
        {"a folder in the way", {-1, 0, 0}, dir.File("folder.sav")},
        {"no such folder", {-1, 0, 0}, dir.File("missing/slot.sav")},
    };
    for (const auto& c : cases) {
        SysTestAtomicWriteFault(c.fault);
        EXPECT_EQ(SaveFileAtomic(c.target.c_str(), data.data(), static_cast<int>(data.size())), -1)
            << c.what;
        // Switched off before the checks, and needed for the cases whose save fails before it gets
        // as far as the fault.
        SysTestAtomicWriteFault({-1, 0, 0});
        // The old save is compared in every case, including those that aim at another path.
        EXPECT_EQ(ReadFileBytes(path), old) << c.what;
        EXPECT_TRUE(FilesStarting(dir.path(), "slot.sav.tmp-").empty()) << c.what;
        EXPECT_TRUE(FilesStarting(dir.path(), "folder.sav.tmp-").empty()) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.sav")));
    const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
    EXPECT_NE(log.find("SaveFileAtomic: "), std::string::npos);
    // ENOSPC is 28 on Linux.
    EXPECT_NE(log.find("(errno 28)"), std::string::npos) << "the full disk is named";
    // The hook is spent: the next save works.
    EXPECT_EQ(SaveFileAtomic(path.c_str(), "new", 3), 0);
    EXPECT_EQ(ReadFileBytes(path), "new");
}

TEST_F(UserFiles, LoadedFilesCarryANulAndGoBackOnce) {
    // The length is given because the text contains a NUL; without it the string would end after
    // "bin".
    const std::string bytes("bin\0ary", 7);
    dir.Write("data.bin", bytes);
    dir.Write("empty.bin", "");
    int size = -1;
    auto* p = static_cast<char*>(LoadFileToMemory("data.bin", &size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(std::string(p, 7), bytes);
    // The added NUL lies beyond the reported size, so text can be used as a C string while binary
    // data keeps its true length.
    EXPECT_EQ(p[7], '\0');
    auto* e = static_cast<char*>(LoadFileToMemory("empty.bin", nullptr));
    ASSERT_NE(e, nullptr) << "an empty file is a file";
    EXPECT_EQ(e[0], '\0');
    EXPECT_EQ(WholeFileCount(), 2);

    // A leftover value, so the 0 below shows that a failed load writes the size as well.
    size = 5;
    EXPECT_EQ(LoadFileToMemory("missing.bin", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(LoadFileToMemory(nullptr, &size), nullptr);
    EXPECT_EQ(LoadFileToMemory("", &size), nullptr);

    int local = 0;
    EXPECT_EQ(FreeLoadedFile(&local), -1) << "never loaded";
    // Only the exact address that was handed out is accepted, not one within the block.
    EXPECT_EQ(FreeLoadedFile(p + 1), -1) << "inside a loaded block";
    EXPECT_EQ(FreeLoadedFile(p), 0);
    EXPECT_EQ(FreeLoadedFile(p), -1) << "freed already";
    // Null is nothing to free and counts as success, unlike an unknown address.
    EXPECT_EQ(FreeLoadedFile(nullptr), 0);
    // The empty file is still loaded. FreeAllWholeFiles releases it without its pointer, which
    // also brings the block count back for TearDown.
    EXPECT_EQ(WholeFileCount(), 1);
    FreeAllWholeFiles();
    EXPECT_EQ(WholeFileCount(), 0);
    const std::string log = ReadFileBytes(dir.File("AppLog.txt"));
    EXPECT_NE(log.find("LoadFileToMemory: "), std::string::npos);
    EXPECT_NE(log.find("FreeLoadedFile: "), std::string::npos);
}

TEST_F(UserFiles, AnArchivedFileLoadsAsAPlainOneWould) {
    std::filesystem::create_directories(dir.File("src/maps"));
    std::string map(5000, '\0');
    // The bytes run through all 256 values and then repeat, so the data covers every byte value
    // and still gives the compressor something to shorten.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>(i * 7);
    dir.Write("src/maps/level1.map", map);
    for (int compress : {0, 1}) {
        ArchivePackOptions opt;
        opt.compress = compress;
        std::vector<unsigned char> image;
        std::string error;
        ASSERT_EQ(ArchivePackFolder(dir.File("src").c_str(), opt, &image, &error), 0) << error;
        dir.Write("pack.QVA", std::string(image.begin(), image.end()));
        int size = 0;
        // There is no folder called pack, only pack.QVA, so the first part of the path has to be
        // taken as the archive's name. The original lies under src and cannot be picked up by
        // mistake.
        void* p = LoadFileToMemory("pack/maps/level1.map", &size);
        ASSERT_NE(p, nullptr) << compress;
        EXPECT_EQ(std::string(static_cast<char*>(p), size), map) << compress;
        EXPECT_EQ(FreeLoadedFile(p), 0);
        // The next round writes a different pack.QVA under the same name, so what is remembered of
        // this one is dropped first. The loaded file is freed before that, so it no longer keeps
        // the archive in use.
        ArchiveCloseUnused();
        g_archive.lastUsed = {};
    }
}
