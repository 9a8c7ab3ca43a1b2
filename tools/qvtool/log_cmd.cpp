// qvtool log: the engine's own log lines for a few refused calls, as bytes
// in the text encoding, so that two builds of the engine can be compared.
#include <cstring>
#include <string>

#include "qv.h"
#include "tools/qvtool/qvtool.h"

namespace {

void Collect(const char* line, void* user) {
    std::string& lines = *static_cast<std::string*>(user);
    lines += line;
    lines += '\n';
}

// Each line the refusals log, then the last error text, written as they are.
int Refusals(const char* out, bool utf8) {
    std::string lines;
    SetLogCallback(Collect, &lines);
    if (utf8) SetTextEncoding(QV_TEXT_UTF8);
    SetLogLanguage(7);  // a text with a number and ASCII between the kana
    SetLogToStderr(3);
    DeleteGraph(12345);                         // a handle that names no graph
    SetLogFilePath("/no/such/folder/log.txt");  // a path inside the text
    lines += "last: ";
    lines += GetLastErrorText();
    lines += '\n';
    SetLogCallback(nullptr, nullptr);

    FILE* f = fopen(out, "wb");
    if (!f || fwrite(lines.data(), 1, lines.size(), f) != lines.size() || fclose(f) != 0) {
        fprintf(stderr, "qvtool log: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[1], "refusals")) return Refusals(argv[2], false);
    if (argc == 4 && !strcmp(argv[1], "refusals") && !strcmp(argv[2], "--utf8"))
        return Refusals(argv[3], true);
    fprintf(stderr, "usage: qvtool log refusals [--utf8] OUT\n");
    return 2;
}

}  // namespace

QVTOOL_COMMAND("log",
               "  log refusals [--utf8] OUT  the log lines of a few refused calls, as bytes\n",
               Run);
