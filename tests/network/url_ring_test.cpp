// The network's text and buffer pieces on their own: URL splitting and
// encoding, response lines and values, safe file names, the rings.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "network/network_local.h"

namespace {

struct SplitCase {
    const char* url;
    int ok;
    const char* host = nullptr;
    const char* path = nullptr;
    const char* file = nullptr;
    int port = 0;
};

TEST(SplitUrl, Table) {
    const SplitCase cases[] = {
        {"http://example.com:8080/dir/", 0, "example.com", "/dir/", "index.htm", 8080},
        {"http://example.com/dir/", 0, "example.com", "/dir/", "index.htm", -1},
        {"http://example.com", 0, "example.com", "/", "index.htm", -1},
        {"http://127.0.0.1:65535/a/b.bin", 0, "127.0.0.1", "/a/b.bin", "b.bin", 65535},
        {"http://h/x?y=1", 0, "h", "/x?y=1", "x?y=1", -1},
        {"example.com/a", -1},  // no "//"
        {"http://h:0/a", -1},   // port outside 1..65535
        {"http://h:65536/a", -1},
        {"http://h:-5/a", -1},
        {"http://h:/a", -1},
        {"http://h:80x/a", -1},
        {"http://:80/a", -1},        // no host
        {"http://h/a b", -1},        // a space would split the request line
        {"http://h/a\r\nX: y", -1},  // a header injected
        {"http://h\t/a", -1},
        {"http://h/a\x7F", -1},
    };
    for (const SplitCase& c : cases) {
        char host[128], path[128], file[128];
        int port = 0;
        ASSERT_EQ(SplitUrl(c.url, host, path, file, &port), c.ok) << c.url;
        if (c.ok != 0) continue;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
        EXPECT_STREQ(file, c.file) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

TEST(SplitUrl, LongPartsAndTwoByteText) {
    char host[128], path[128], file[128];
    int port = 0;
    const std::string longPath = "http://h/" + std::string(127, 'a');  // path of 128 characters
    EXPECT_EQ(SplitUrl(longPath.c_str(), host, path, file, &port), -1);
    const std::string fits = "http://h/" + std::string(126, 'a');
    EXPECT_EQ(SplitUrl(fits.c_str(), host, path, file, &port), 0);
    // A two-byte character whose trail byte is "/" is stepped over whole.
    EXPECT_EQ(SplitUrl("http://h/\x83/x/y", host, path, file, &port), 0);
    EXPECT_STREQ(path, "/\x83/x/y");
    EXPECT_STREQ(file, "y");
    // ... but only with a valid trail byte: a lead byte at the end is one byte.
    EXPECT_EQ(SplitUrl("http://h/dir/\x83", host, path, file, &port), 0);
    EXPECT_STREQ(file, "\x83");
    EXPECT_EQ(SplitUrl("http://h/\x95\x5C/a", host, path, file, &port), 0);
    EXPECT_STREQ(file, "a");
}

TEST(EncodeUrl, ModesAndCapacity) {
    char text[128] = "a b/c?d";
    EXPECT_EQ(EncodeUrl(text, sizeof text, 0, 1), 9);
    EXPECT_STREQ(text, "a b/c?d");  // counting changes nothing
    EXPECT_EQ(EncodeUrl(text, sizeof text, 0, 0), 9);
    EXPECT_STREQ(text, "a+b/c%3Fd");
    strcpy(text, "a b/c?d");
    EXPECT_EQ(EncodeUrl(text, sizeof text, 1, 0), 11);
    EXPECT_STREQ(text, "a+b%2Fc%3Fd");
    strcpy(text, "%:/*_-.");
    EncodeUrl(text, sizeof text, 0, 0);
    EXPECT_STREQ(text, "%:/*_-.");
    // Mode 0 encodes both bytes of a two-byte character, even a plain trail.
    strcpy(text, "\x82\x41z");
    EXPECT_EQ(EncodeUrl(text, sizeof text, 0, 0), 7);
    EXPECT_STREQ(text, "%82%41z");
    strcpy(text, "\x82\x41z");
    EncodeUrl(text, sizeof text, 1, 0);
    EXPECT_STREQ(text, "%82Az");

    // Tripling past the capacity is refused and leaves the text alone.
    char small[16] = "??????";
    EXPECT_EQ(EncodeUrl(small, sizeof small, 0, 0), -1);
    EXPECT_STREQ(small, "??????");
    char exact[19] = "??????";  // 18 characters and the NUL
    EXPECT_EQ(EncodeUrl(exact, sizeof exact, 0, 0), 18);
}

// The request form: a query survives as a query, and what may not stand in
// a request line is still encoded.
TEST(EncodeUrl, RequestFormKeepsTheQuery) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b.cgi?x=1&y=2", "/a/b.cgi?x=1&y=2"},
        {"/q?a=b+c;d,e!$'()@~*", "/q?a=b+c;d,e!$'()@~*"},
        {"/already%20done?p=%2F", "/already%20done?p=%2F"},
        {"/sp ace?v=a b", "/sp%20ace?v=a%20b"},  // "+" is kept, so a space is %20
        {"/x\"<>^`{|}[]#", "/x%22%3C%3E%5E%60%7B%7C%7D%5B%5D%23"},
        {"/\x82\x41?k=\x82\x41", "/%82%41?k=%82%41"},  // both bytes, as mode 0
        {"/\x7F\x01", "/%7F%01"},
    };
    for (const auto& c : cases) {
        char text[256];
        strcpy(text, c.in);
        EXPECT_EQ(EncodeUrl(text, sizeof text, kUrlRequestForm, 1), static_cast<int>(strlen(c.out)))
            << c.in;
        EXPECT_EQ(EncodeUrl(text, sizeof text, kUrlRequestForm, 0), static_cast<int>(strlen(c.out)))
            << c.in;
        EXPECT_STREQ(text, c.out);
    }
    // Mode 0 is unchanged for its callers.
    char text[64] = "/a?b=c&d";
    EncodeUrl(text, sizeof text, 0, 0);
    EXPECT_STREQ(text, "/a%3Fb%3Dc%26d");
}

TEST(ResolveLocation, Table) {
    const char* base = "http://h:8080/dir/page.cgi?x=1#f";
    const struct {
        const char* location;
        const char* out;  // null: refused
    } cases[] = {
        {"http://other/x", "http://other/x"},
        {"HTTP://other:81/y?z", "http://other:81/y?z"},
        {"//third/p", "http://third/p"},
        {"/abs?q=1", "http://h:8080/abs?q=1"},
        {"rel/x", "http://h:8080/dir/rel/x"},
        {"../up", "http://h:8080/dir/../up"},
        {"?only=query", "http://h:8080/dir/page.cgi?only=query"},
        {"https://h/secure", nullptr},  // another scheme
        {"ftp://h/f", nullptr},
        {"mailto:a@b", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char out[kUrlMax] = "unchanged";
        const int r = ResolveLocation(base, c.location, out, sizeof out);
        if (!c.out) {
            EXPECT_EQ(r, -1) << c.location;
            continue;
        }
        EXPECT_EQ(r, 0) << c.location;
        EXPECT_STREQ(out, c.out) << c.location;
    }
    // A base with no path, and a result one byte too long.
    char out[32];
    EXPECT_EQ(ResolveLocation("http://h", "rel", out, sizeof out), 0);
    EXPECT_STREQ(out, "http://h/rel");
    EXPECT_EQ(ResolveLocation("http://h", "?q", out, sizeof out), 0);
    EXPECT_STREQ(out, "http://h/?q");
    char tight[15];
    EXPECT_EQ(ResolveLocation("http://h", "/12345", tight, sizeof tight), 0);  // 14 characters
    EXPECT_EQ(ResolveLocation("http://h", "/123456", tight, sizeof tight), -1);
}

TEST(ResponseText, StatusAndContentLength) {
    EXPECT_EQ(ResponseLineValue("HTTP/1.0 200 OK\r"), 200);
    EXPECT_EQ(ResponseLineValue("HTTP/1.0 404 Not Found"), 404);
    EXPECT_EQ(ResponseLineValue("HTTP/1.0 x-5"), -5);
    EXPECT_EQ(ResponseLineValue("nospace"), -1);
    EXPECT_EQ(ResponseLineValue("HTTP/1.0 99999999999999999999"), INT_MAX);

    const struct {
        const char* line;
        int64_t value;
    } lengths[] = {
        {"Content-Length: 10\r", 10},
        {"content-length:0", 0},
        {"Content-Length:  2147483647 ", 2147483647},
        {"Content-Length: 2147483648", -1},  // past a signed 32-bit count
        {"Content-Length: 99999999999999999999999", -1},
        {"Content-Length: -1", -1},
        {"Content-Length: 12abc", -1},
        {"Content-Length: ", -1},
        {"Content-Type: 10", -1},
    };
    for (const auto& c : lengths) EXPECT_EQ(ParseContentLength(c.line), c.value) << c.line;
}

TEST(ResponseText, LongLinesAreCutNotStuck) {
    ResponseLineState st{};
    char line[kResponseLineMax];
    int done = 0;
    EXPECT_EQ(ScanResponseLine("abc", 3, line, &st, &done), 0);  // no line feed yet: wait
    EXPECT_EQ(ScanResponseLine("abc\r\nrest", 9, line, &st, &done), 5);
    EXPECT_EQ(done, 1);
    EXPECT_STREQ(line, "abc\r");

    // 600 bytes and a line feed, seen 255 bytes at a time.
    std::string longLine(600, 'x');
    longLine[0] = 'S';
    longLine += "\nnext";
    size_t at = 0;
    int rounds = 0;
    for (;;) {
        const int n = static_cast<int>(std::min<size_t>(kResponseLineMax, longLine.size() - at));
        const int take = ScanResponseLine(longLine.data() + at, n, line, &st, &done);
        ASSERT_GT(take, 0);
        at += static_cast<size_t>(take);
        ASSERT_LT(++rounds, 10);
        if (done) break;
    }
    EXPECT_EQ(at, 601u);
    EXPECT_EQ(strlen(line), static_cast<size_t>(kResponseLineMax - 1));
    EXPECT_EQ(line[0], 'S');
    EXPECT_EQ(st.discarding, 0);
}

TEST(SafeFileName, OneHarmlessComponent) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"file.bin", "file.bin"}, {"..", "index.htm"},       {".", "index.htm"},
        {"", "index.htm"},        {"a\\b", "a_b"},           {".hidden", "_hidden"},
        {"x?y=1", "x_y_1"},       {"\x83\x5C", "index.htm"}, {"..\\..\\etc", "_._.._etc"},
    };
    for (const auto& c : cases) {
        char out[128];
        SafeFileName(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(Ring, GrowsWithWrappedBytesInOrder) {
    const int before = g_mem.count;
    RingBuffer r{};
    r.data = static_cast<unsigned char*>(EngineAlloc(8, "test", __LINE__));
    r.capacity = 8;
    r.readPos = 6;
    r.length = 4;
    r.writePos = 2;
    memcpy(r.data + 6, "ab", 2);
    memcpy(r.data, "cd", 2);
    ASSERT_EQ(RingReserve(&r, 10), 0);
    EXPECT_EQ(r.capacity, 1014);
    EXPECT_EQ(r.readPos, 0);
    EXPECT_EQ(r.writePos, 4);
    EXPECT_EQ(memcmp(r.data, "abcd", 4), 0);

    char out[16] = {};
    EXPECT_EQ(RingTake(&r, out, 5, 0), -1);  // fewer stored: nothing taken
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(RingTake(&r, out, 4, 1), 0);
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(RingTake(&r, out, 4, 0), 0);
    EXPECT_EQ(memcmp(out, "abcd", 4), 0);
    EXPECT_EQ(r.length, 0);
    RingFree(&r);
    EXPECT_EQ(g_mem.count, before);
}

TEST(Ring, FailedGrowthKeepsTheStoredBytes) {
    RingBuffer r{};
    ASSERT_EQ(RingPut(&r, "hello", 5), 0);
    unsigned char* block = r.data;
    // More than the tracker can give: refused without touching the heap.
    EXPECT_EQ(RingReserve(&r, INT_MAX - 1040), -1);
    EXPECT_EQ(RingPut(&r, "x", INT_MAX - 1040), -1);
    EXPECT_EQ(r.data, block);
    EXPECT_EQ(r.length, 5);
    char out[5];
    ASSERT_EQ(RingTake(&r, out, 5, 0), 0);
    EXPECT_EQ(memcmp(out, "hello", 5), 0);
    RingFree(&r);
}

}  // namespace
