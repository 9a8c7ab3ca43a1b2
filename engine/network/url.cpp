// URL splitting and encoding, and the pieces of an HTTP response read line
// by line: everything here works on text alone.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "network/network_local.h"

namespace {

// Bytes of the character at p in the public calls' encoding, so that a
// Shift-JIS trail byte is never taken for a delimiter.
int CharLen(const unsigned char* p) {
    return TextCharLength(p, strnlen(reinterpret_cast<const char*>(p), 4));
}

// Bytes escaped together by mode 0: a Shift-JIS character's two; in UTF-8
// every byte of a character is escaped on its own, as URLs carry UTF-8.
int EscapeUnit(const unsigned char* p) {
    return TextIsUtf8() ? 1 : CharLen(p);
}

// Space, control bytes and DEL: none may reach a request line or header.
bool Unsafe(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

bool HasUnsafe(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Unsafe(static_cast<unsigned char>(s[i]))) return true;
    return false;
}

bool Copy(char* out, const char* from, size_t n) {
    if (n > static_cast<size_t>(kUrlPartMax)) return false;
    memcpy(out, from, n);
    out[n] = '\0';
    return true;
}

bool Kept(unsigned char c, int mode) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // The request form keeps every character that may stand in a path or
    // query as it is, so "?", "=" and "&" still part a query for the server.
    if (mode == kUrlRequestForm && c && strchr("~?=&+;,!$'()@", c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '*':
            return true;
        case '/':
        case ':':
        case '%':
            return mode != 1;
        default:
            return false;
    }
}

}  // namespace

int SplitUrl(const char* url, char* host, char* path, char* fileName, int* port) {
    if (!url || !host || !path || !fileName || !port) return -1;
    const auto* u = reinterpret_cast<const unsigned char*>(url);
    size_t at = 0;
    while (u[at] && !(u[at] == '/' && u[at + 1] == '/')) at += CharLen(u + at);
    if (!u[at]) return -1;
    const size_t hostStart = at + 2;
    size_t hostEnd = hostStart;
    while (u[hostEnd] && u[hostEnd] != '/') hostEnd += CharLen(u + hostEnd);
    const char* pathText = u[hostEnd] ? url + hostEnd : "/";
    const size_t pathLen = strlen(pathText);

    // The port: digits only, 1..65535.
    size_t nameEnd = hostStart;
    while (nameEnd < hostEnd && u[nameEnd] != ':') nameEnd += CharLen(u + nameEnd);
    *port = -1;
    if (nameEnd < hostEnd) {
        if (nameEnd + 1 == hostEnd) return -1;
        long value = 0;
        for (size_t i = nameEnd + 1; i < hostEnd; ++i) {
            if (u[i] < '0' || u[i] > '9') return -1;
            value = value * 10 + (u[i] - '0');
            if (value > 65535) return -1;
        }
        if (value < 1) return -1;
        *port = static_cast<int>(value);
    }
    if (nameEnd == hostStart || HasUnsafe(url + hostStart, nameEnd - hostStart)) return -1;
    if (HasUnsafe(pathText, pathLen)) return -1;
    if (!Copy(host, url + hostStart, nameEnd - hostStart)) return -1;
    if (!Copy(path, pathText, pathLen)) return -1;

    // The file name: after the path's last "/".
    const auto* p = reinterpret_cast<const unsigned char*>(path);
    size_t lastSlash = 0;
    for (size_t i = 0; p[i]; i += CharLen(p + i))
        if (p[i] == '/') lastSlash = i;
    const char* name = path + lastSlash + 1;
    if (!*name) name = "index.htm";
    return Copy(fileName, name, strlen(name)) ? 0 : -1;
}

int EncodeUrl(char* text, int capacity, int mode, int countOnly) {
    if (!text) return -1;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    int64_t length = 0;
    for (size_t i = 0; t[i];) {
        const int n = EscapeUnit(t + i);
        if (mode != 1 && n == 2)
            length += 6;
        else if ((t[i] == ' ' && mode != kUrlRequestForm) || Kept(t[i], mode))
            length += 1;
        else
            length += 3;
        i += mode != 1 ? n : 1;
    }
    if (length > INT_MAX - 1) return -1;
    if (countOnly) return static_cast<int>(length);
    if (length + 1 > capacity) return -1;

    static const char kHex[] = "0123456789ABCDEF";
    auto* out =
        static_cast<char*>(EngineAlloc(static_cast<size_t>(length) + 1, "QvNetwork", __LINE__));
    if (!out) return -1;
    int o = 0;
    auto escape = [&](unsigned char c) {
        out[o++] = '%';
        out[o++] = kHex[c >> 4];
        out[o++] = kHex[c & 15];
    };
    for (size_t i = 0; t[i];) {
        const int n = EscapeUnit(t + i);
        if (mode != 1 && n == 2) {
            escape(t[i]);
            escape(t[i + 1]);
            i += 2;
            continue;
        }
        // "+" is a plain character of the request form, so a space there
        // must be "%20".
        if (t[i] == ' ' && mode != kUrlRequestForm)
            out[o++] = '+';
        else if (Kept(t[i], mode))
            out[o++] = static_cast<char>(t[i]);
        else
            escape(t[i]);
        i += 1;
    }
    out[o] = '\0';
    memcpy(text, out, static_cast<size_t>(o) + 1);
    EngineFree(out);
    return o;
}

void SafeFileName(const char* name, char* out) {
    size_t n = 0;
    for (const char* p = name; p && *p && n < static_cast<size_t>(kUrlPartMax); ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || (c == '.' && n > 0);
        out[n++] = plain ? static_cast<char>(c) : '_';
    }
    out[n] = '\0';
    bool onlyMarks = true;
    for (size_t i = 0; i < n; ++i)
        if (out[i] != '_' && out[i] != '.') onlyMarks = false;
    if (onlyMarks) strcpy(out, "index.htm");
}

int ScanResponseLine(const char* peeked, int n, char* line, ResponseLineState* st, int* lineDone) {
    *lineDone = 0;
    const void* lf = n > 0 ? memchr(peeked, '\n', static_cast<size_t>(n)) : nullptr;
    if (lf) {
        const int length = static_cast<int>(static_cast<const char*>(lf) - peeked);
        if (st->discarding) {
            memcpy(line, st->kept, kResponseLineMax);
            st->discarding = 0;
        } else {
            memcpy(line, peeked, static_cast<size_t>(length));
            line[length] = '\0';
        }
        *lineDone = 1;
        return length + 1;
    }
    if (n < kResponseLineMax) return 0;
    // A line longer than the buffer: its start is kept, the rest dropped as
    // it comes, so the line still ends.
    if (!st->discarding) {
        memcpy(st->kept, peeked, kResponseLineMax - 1);
        st->kept[kResponseLineMax - 1] = '\0';
        st->discarding = 1;
    }
    return n;
}

int ResponseLineValue(const char* line) {
    const char* p = strchr(line, ' ');
    if (!p) return -1;
    ++p;
    while (*p && *p != '-' && (*p < '0' || *p > '9')) ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < INT_MAX) value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

int64_t ParseContentLength(const char* line) {
    static const char kName[] = "content-length:";
    for (size_t i = 0; kName[i]; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return -1;
    }
    const char* p = line + sizeof kName - 1;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return -1;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kContentLengthMax) return -1;
        ++p;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p ? -1 : value;
}

int ResolveLocation(const char* base, const char* location, char* out, int size) {
    if (!base || !location || !*location || !out || size <= 0) return -1;
    auto fits = [&](int n) { return n >= 0 && n < size ? 0 : -1; };
    // A scheme: letters first, then letters, digits, "+", "-" or ".", then ":".
    size_t s = 0;
    while (isalnum(static_cast<unsigned char>(location[s])) || location[s] == '+' ||
           location[s] == '-' || location[s] == '.')
        ++s;
    if (s > 0 && location[s] == ':' && isalpha(static_cast<unsigned char>(location[0]))) {
        // Only plain http: the transfers speak nothing else.
        if (s != 4 || strncasecmp(location, "http", 4) != 0 || strncmp(location + 4, "://", 3) != 0)
            return -1;
        return fits(snprintf(out, static_cast<size_t>(size), "http%s", location + 4));
    }
    if (location[0] == '/' && location[1] == '/')
        return fits(snprintf(out, static_cast<size_t>(size), "http:%s", location));

    // Relative to the base: its scheme and authority, then its path.
    const char* authority = strstr(base, "//");
    if (!authority) return -1;
    const char* pathStart = authority + 2;
    while (*pathStart && *pathStart != '/' && *pathStart != '?' && *pathStart != '#') ++pathStart;
    const int originLength = static_cast<int>(pathStart - base);
    if (location[0] == '/')
        return fits(
            snprintf(out, static_cast<size_t>(size), "%.*s%s", originLength, base, location));
    // The base path without its query; a bare query replaces only that.
    const char* pathEnd = pathStart;
    while (*pathEnd && *pathEnd != '?' && *pathEnd != '#') ++pathEnd;
    if (location[0] == '?') {
        const int keep = static_cast<int>(pathEnd - base);
        return fits(snprintf(out, static_cast<size_t>(size), "%.*s%s%s", keep, base,
                             pathStart == pathEnd ? "/" : "", location));
    }
    // A relative path: beside the base path's last segment.
    const char* slash = nullptr;
    for (const char* p = pathStart; p < pathEnd; ++p)
        if (*p == '/') slash = p;
    if (!slash)
        return fits(
            snprintf(out, static_cast<size_t>(size), "%.*s/%s", originLength, base, location));
    const int keep = static_cast<int>(slash + 1 - base);
    return fits(snprintf(out, static_cast<size_t>(size), "%.*s%s", keep, base, location));
}
