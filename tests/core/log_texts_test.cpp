// The English log table against the engine's sources: every Japanese text
// the engine can log has a row, every row is still logged somewhere, and
// both sides of a row take the same printf arguments.
#include "core/log_texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sjis.h"

namespace {

namespace fs = std::filesystem;

// Calls whose first argument is an engine text.
const std::set<std::string> kLogCalls = {"LogAdd", "LogAddFormat", "LogFatal", "LogFatalFormat",
                                         "NetworkLog", "Refuse"};

// Non-ASCII literals of the engine that are not log texts, as written in the
// source, with the reason they need no English row.
const std::map<std::string, std::string> kNotLogTexts = {
    {"周期的エフェクトの作成に失敗しました。", "debugger output only, never the log file"},
    {"\\xEF\\xBF\\xBD", "U+FFFD in UTF-8, written by the charset converter"},
};

// A run of adjacent string literals in an engine source.
struct Literal {
    std::string where;   // file:line, the file relative to engine/
    std::string source;  // as written (UTF-8, escapes kept), the pieces joined
    std::string bytes;   // what the compiler makes of it: escapes decoded, CP932
    std::string call;    // the logging call it is the first argument of, or ""
};

bool HasNonAscii(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 127; });
}

std::string Iconv(const std::string& in, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<" + in + ": not convertible>";
    out.resize(out.size() - dstLeft);
    return out;
}

// The bytes of one literal's body as GCC makes them for the engine: escapes
// decoded, the UTF-8 text between them converted to CP932 when the engine's
// texts are compiled as Shift-JIS (the platform layer keeps UTF-8).
std::string DecodeBody(const std::string& body, bool sjis) {
    std::string out, run;
    auto flush = [&] {
        out += sjis && HasNonAscii(run) ? Iconv(run, "CP932", "UTF-8") : run;
        run.clear();
    };
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            run += body[i];
            continue;
        }
        flush();
        const char e = body[++i];
        static const std::string kSimple = "ntr0abfv\\\"'?";
        static const std::string kValue = "\n\t\r\0\a\b\f\v\\\"'?";
        if (e == 'x') {
            int v = 0;
            while (i + 1 < body.size() && isxdigit(static_cast<unsigned char>(body[i + 1])))
                v = v * 16 + std::stoi(std::string(1, body[++i]), nullptr, 16);
            out += static_cast<char>(v);
        } else if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0;
                 k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                v = v * 8 + (body[++i] - '0');
            out += static_cast<char>(v);
        } else if (kSimple.find(e) != std::string::npos) {
            out += kValue[kSimple.find(e)];
        } else {
            out += e;
        }
    }
    flush();
    return out;
}

// Every run of adjacent narrow string literals outside comments, with the
// logging call it opens, if any.
std::vector<Literal> ScanSource(const std::string& src, const std::string& file, bool sjis) {
    std::vector<Literal> found;
    std::vector<std::string> tokens;  // the last few tokens before a literal
    Literal* open = nullptr;          // the run being joined
    auto token = [&](std::string t) {
        open = nullptr;
        tokens.push_back(std::move(t));
        if (tokens.size() > 2) tokens.erase(tokens.begin());
    };
    int line = 1;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '\n') ++line;
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) i = n;
        } else if (src.compare(i, 2, "/*") == 0) {
            const size_t end = src.find("*/", i + 2);
            line += static_cast<int>(std::count(src.begin() + i, src.begin() + end, '\n'));
            i = end + 2;
        } else if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < n && (isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
            const std::string word = src.substr(i, j - i);
            if (j < n && src[j] == '"' && word == "R") {
                // A raw literal: its text never holds a log text here; skipped whole.
                const size_t paren = src.find('(', j);
                const std::string delim = ")" + src.substr(j + 1, paren - j - 1) + "\"";
                const size_t end = src.find(delim, paren);
                line += static_cast<int>(std::count(src.begin() + i, src.begin() + end, '\n'));
                i = end + delim.size();
                token("R\"\"");
            } else if (j < n && src[j] == '"' && word != "u8") {
                // A wide literal (L, u, U) is no engine text; its body is skipped.
                i = j + 1;
                while (src[i] != '"') i += src[i] == '\\' ? 2 : 1;
                ++i;
                token("L\"\"");
            } else {
                i = j;
                token(word);
            }
        } else if (c == '\'' && !(i > 0 && isalnum(static_cast<unsigned char>(src[i - 1])))) {
            ++i;
            while (src[i] != '\'') i += src[i] == '\\' ? 2 : 1;
            ++i;
            token("''");
        } else if (c == '"') {
            size_t j = i + 1;
            while (src[j] != '"') j += src[j] == '\\' ? 2 : 1;
            const std::string body = src.substr(i + 1, j - i - 1);
            const bool u8 = !tokens.empty() && tokens.back() == "u8";
            if (open) {
                open->source += body;
                open->bytes += DecodeBody(body, sjis && !u8);
            } else {
                Literal lit;
                lit.where = file + ":" + std::to_string(line);
                lit.source = body;
                lit.bytes = DecodeBody(body, sjis && !u8);
                if (tokens.size() == 2 && tokens[1] == "(" && kLogCalls.count(tokens[0]))
                    lit.call = tokens[0];
                found.push_back(lit);
                tokens.clear();
                open = &found.back();
            }
            i = j + 1;
        } else {
            token(std::string(1, c));
            ++i;
        }
    }
    return found;
}

std::vector<Literal> ScanEngine() {
    std::vector<Literal> all;
    const fs::path root = QV_ENGINE_SOURCE_DIR;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string rel = fs::relative(p, root).generic_string();
        if (rel == "core/log_texts.cpp") continue;  // the table's own keys prove nothing
        const bool sjis = QV_SJIS_TEXTS && rel.rfind("platform/", 0) != 0;
        for (Literal& lit : ScanSource(ss.str(), rel, sjis)) all.push_back(std::move(lit));
    }
    return all;
}

// The arguments a printf format takes, one letter group per conversion
// ("d", "ld", "s", "*" for a star width or precision); "%%" takes none.
std::vector<std::string> FormatArguments(const std::string& f) {
    std::vector<std::string> args;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        ++i;
        while (i < f.size() && strchr("-+ #0", f[i])) ++i;
        if (i < f.size() && f[i] == '*') args.push_back("*");
        while (i < f.size() && (isdigit(static_cast<unsigned char>(f[i])) || f[i] == '*')) ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (i < f.size() && f[i] == '*') args.push_back("*");
            while (i < f.size() && (isdigit(static_cast<unsigned char>(f[i])) || f[i] == '*')) ++i;
        }
        std::string length;
        while (i < f.size() && strchr("hlLqjzt", f[i])) length += f[i++];
        if (i >= f.size()) {
            args.push_back("<cut>");
            break;
        }
        if (f[i] == '%') continue;
        char conv = f[i];
        if (conv == 'i') conv = 'd';
        if (length == "l" && strchr("fFeEgGaA", conv)) length.clear();  // %lf is %f
        args.push_back(length + conv);
    }
    return args;
}

// A text as a C++ literal a reader can copy: UTF-8, escapes written out.
std::string Readable(const std::string& engineBytes) {
    const std::string utf8 = QV_SJIS_TEXTS ? Iconv(engineBytes, "UTF-8", "CP932") : engineBytes;
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

class LogTextTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        literals = ScanEngine();
        size_t count = 0;
        const LogTextPair* t = LogTextTable(&count);
        table.assign(t, t + count);
    }
    std::vector<Literal> literals;
    std::vector<LogTextPair> table;
};

TEST_F(LogTextTableTest, ScannerFindsTheLoggingCallsItMustSee) {
    // Guards the scanner itself: a tokenizer that lost its way would find
    // nothing and pass everything.
    std::set<std::string> calls;
    size_t logged = 0;
    for (const Literal& lit : literals) {
        if (!lit.call.empty()) calls.insert(lit.call);
        logged += !lit.call.empty() && HasNonAscii(lit.bytes);
    }
    for (const char* call : {"LogAdd", "LogAddFormat", "LogFatal", "NetworkLog"})
        EXPECT_TRUE(calls.count(call)) << call;
    EXPECT_GT(logged, 300u);

    // Adjacent pieces are joined, escapes decoded, the text converted, and
    // the call named only when the run is its first argument.
    const std::string src =
        "int f() { LogAdd(\"\u3042\" /* gap */ \"\\n\\x41\");\n"
        "  // LogAdd(\"\u3044\");\n"
        "  char c = '\"'; g(LogFormat(\"\u3046\")); LogAddFormat(x ? \"\u3048\" : \"b\");\n"
        "  NetworkLog ( \"\u304a\\t\" ); }\n";
    const std::vector<Literal> found = ScanSource(src, "t.cpp", QV_SJIS_TEXTS);
    ASSERT_EQ(found.size(), 5u);
    const std::string a = QV_SJIS_TEXTS ? Sjis("\u3042") : "\u3042";
    EXPECT_EQ(found[0].bytes, a + "\nA");
    EXPECT_EQ(found[0].source, "\u3042\\n\\x41");
    EXPECT_EQ(found[0].call, "LogAdd");
    EXPECT_EQ(found[1].call, "");  // LogFormat is no logging call
    EXPECT_EQ(found[1].where, "t.cpp:3");
    EXPECT_EQ(found[2].call, "");  // not the first token of the argument
    EXPECT_EQ(found[4].call, "NetworkLog");
}

TEST_F(LogTextTableTest, EveryJapaneseTextOfTheEngineHasAnEnglishRow) {
    std::set<std::string> keys;
    for (const LogTextPair& p : table) keys.insert(p.japanese);
    std::set<std::string> reported;
    std::string missing, wronglyAllowed;
    for (const Literal& lit : literals) {
        if (!HasNonAscii(lit.bytes) || keys.count(lit.bytes)) continue;
        const bool allowed = kNotLogTexts.count(lit.source) != 0;
        if (allowed && lit.call.empty()) continue;
        if (allowed) {
            wronglyAllowed += "  " + lit.where + " " + lit.call + ": " + lit.source + "\n";
            continue;
        }
        if (!reported.insert(lit.bytes).second) continue;
        missing += "    {\"" + lit.source + "\", \"\"},  // " + lit.where +
                   (lit.call.empty() ? " (not a logging call's argument)" : "") + "\n";
    }
    EXPECT_EQ(missing, "") << "Texts with no English row; add these rows to "
                              "engine/core/log_texts.cpp with their English:\n"
                           << missing
                           << "A literal that is no log text belongs in kNotLogTexts of this test.";
    EXPECT_EQ(wronglyAllowed, "") << "Logged texts listed as not logged:\n" << wronglyAllowed;
}

TEST_F(LogTextTableTest, EveryRowIsStillUsedAndEveryAllowanceStillNeeded) {
    std::set<std::string> bytes, sources;
    for (const Literal& lit : literals) {
        bytes.insert(lit.bytes);
        sources.insert(lit.source);
    }
    std::string stale, duplicate;
    std::set<std::string> seen;
    for (const LogTextPair& p : table) {
        if (!bytes.count(p.japanese)) stale += "    {" + Readable(p.japanese) + ", ...}\n";
        if (!seen.insert(p.japanese).second) duplicate += "    " + Readable(p.japanese) + "\n";
    }
    EXPECT_EQ(stale, "") << "Rows whose text the engine no longer has; remove them:\n" << stale;
    EXPECT_EQ(duplicate, "") << "Texts with more than one row:\n" << duplicate;
    for (const auto& [text, why] : kNotLogTexts)
        EXPECT_TRUE(sources.count(text))
            << "kNotLogTexts lists a literal the engine no longer has: " << text << " (" << why
            << ")";
}

TEST_F(LogTextTableTest, EnglishIsAsciiAndTakesTheSameArguments) {
    std::string bad;
    for (const LogTextPair& p : table) {
        const std::string ja = p.japanese, en = p.english;
        if (!HasNonAscii(ja)) bad += "  an ASCII text needs no row: " + Readable(ja) + "\n";
        if (HasNonAscii(en)) bad += "  not ASCII: \"" + en + "\"\n";
        if (FormatArguments(ja) != FormatArguments(en))
            bad += "  other printf arguments: " + Readable(ja) + " / \"" + en + "\"\n";
        const bool jaFeed = !ja.empty() && ja.back() == '\n';
        const bool enFeed = !en.empty() && en.back() == '\n';
        if (jaFeed != enFeed) bad += "  line feed differs: " + Readable(ja) + "\n";
    }
    EXPECT_EQ(bad, "");
}

TEST(LogTextFormat, ArgumentsOfAFormat) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
    } cases[] = {
        {"plain", {}},
        {"100%% done %d", {"d"}},
        {"%15s and %.2f and %lf", {"s", "f", "f"}},
        {"%.0s skipped %-4lld %06x", {"s", "lld", "x"}},
        {"%*d %.*s %i %u", {"*", "d", "*", "s", "d", "u"}},
        {"cut %", {"<cut>"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatArguments(c.format), c.args) << c.format;
}

// An engine text as the engine's compiled literals hold it.
std::string Engine(const char* utf8) {
    return QV_SJIS_TEXTS ? Sjis(utf8) : std::string(utf8);
}

TEST(LogTextEnglish, AnswersForKnownTextsOnly) {
    struct Case {
        const char* text;  // UTF-8
        const char* english;
    } known[] = {
        {"ネットワーク関連を初期化します\n", "Starting the network\n"},
        {"ファイル %s を開けませんでした\n", "Could not open the file %s\n"},
        {"受信先の指定が不正です (サイズ %d) in %s",
         "The receive buffer is not valid (size %d)%.0s"},
        {"ネットワークログ。", "Network log: "},
    };
    for (const Case& c : known) {
        const std::string text = Engine(c.text);
        const char* en = LogTextEnglish(text.c_str());
        ASSERT_NE(en, nullptr) << c.text;
        EXPECT_STREQ(en, c.english);
    }
    // Exact content only: no line feed added or dropped, no prefix, no
    // ASCII text, nothing for a caller's own text.
    const std::string unknown[] = {
        Engine("ネットワーク関連を初期化します"),
        Engine("ネットワーク関連を初期化します\n\n"),
        Engine("ネットワーク関連"),
        Engine("知らない文です\n"),
        "Alloc memory dump",
        "",
    };
    for (const std::string& t : unknown) EXPECT_EQ(LogTextEnglish(t.c_str()), nullptr) << t;
    EXPECT_EQ(LogTextEnglish(nullptr), nullptr);

    // Every row is found through the index, the first and the last alike.
    size_t count = 0;
    const LogTextPair* table = LogTextTable(&count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(LogTextEnglish(table[i].japanese), table[i].english)
            << Readable(table[i].japanese);
}

}  // namespace
