// The case-insensitive lookup the archive search uses to find archive files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c -= 32;
    return s;
}

std::string Resolve(const std::string& path) {
    char out[4096];
    return SysResolvePathNoCase(path.c_str(), out, sizeof out) == 0 ? out : "<none>";
}

}  // namespace

TEST(ResolvePathNoCase, FindsEntriesWhateverTheirCaseAndNoticesChanges) {
    TempDir dir;
    const std::string real = std::filesystem::canonical(dir.path()).string();
    dir.Write("Sub/Data.qva", "x");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/DATA.QVA"), real + "/Sub/Data.qva");
    EXPECT_EQ(Resolve(real + "/Sub/Data.qva"), real + "/Sub/Data.qva");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/OTHER.QVA"), "<none>");

    // Entries added, renamed and removed after the folder was looked at.
    dir.Write("Sub/other.QVA", "y");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/OTHER.QVA"), real + "/Sub/other.QVA");
    std::filesystem::rename(dir.File("Sub/other.QVA"), dir.File("Sub/Renamed.qva"));
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/OTHER.QVA"), "<none>");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/RENAMED.QVA"), real + "/Sub/Renamed.qva");
    std::filesystem::remove(dir.File("Sub/Data.qva"));
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/DATA.QVA"), "<none>");

    // An upper-case name on disk answers before one that differs in case.
    dir.Write("Sub/TWIN.QVA", "1");
    dir.Write("Sub/twin.qva", "2");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/TWIN.QVA"), real + "/Sub/TWIN.QVA");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/Twin.qva"), real + "/Sub/TWIN.QVA");

    // Two-byte characters are compared as they are: a lower-case trail byte
    // is not raised.
    dir.Write("Sub/\x82\x61.qva", "sjis");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/\x82\x61.QVA"), real + "/Sub/\x82\x61.qva");
    EXPECT_EQ(Resolve(Upper(real) + "/SUB/\x82\x41.QVA"), "<none>");

    EXPECT_EQ(Resolve("relative/path"), "<none>");
    EXPECT_EQ(Resolve("/"), "/");
    char tiny[4];
    EXPECT_EQ(SysResolvePathNoCase((real + "/Sub").c_str(), tiny, sizeof tiny), -1);
}
