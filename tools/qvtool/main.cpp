/*
 * Keeps the list of commands and runs the one named first on the command line, passing argv moved
 * on by one so that argv[0] is the command's own name.
 */
#include <cstring>
#include <vector>

#include "tools/qvtool/qvtool.h"

namespace {

// Built on the first call, so registrations made before main starts find it ready in whatever
// order they run.
std::vector<QvToolCommand>& Commands() {
    static std::vector<QvToolCommand> commands;
    return commands;
}

int Usage(FILE* out) {
    fprintf(out, "usage: qvtool <command> ...\n");
    for (const QvToolCommand& c : Commands()) fprintf(out, "%s", c.usage);
    return 2;
}

}  // namespace

int QvToolRegister(const QvToolCommand& command) {
    Commands().push_back(command);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))
        return argc < 2 ? Usage(stderr) : (Usage(stdout), 0);
    for (const QvToolCommand& c : Commands())
        if (!strcmp(c.name, argv[1])) return c.run(argc - 1, argv + 1);
    fprintf(stderr, "qvtool: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
}
