// qvtool: the asset tool. Each subcommand group lives in a file of its own
// and registers itself with QVTOOL_COMMAND.
#pragma once

#include <cstdio>

struct QvToolCommand {
    const char* name;             // first word after "qvtool", e.g. "archive"
    const char* usage;            // one or more lines of usage text
    int (*run)(int argc, char** argv);  // argv[0] is the group name; exit code
};

// Registers a command group at start-up.
int QvToolRegister(const QvToolCommand& command);

#define QVTOOL_CONCAT2(a, b) a##b
#define QVTOOL_CONCAT(a, b) QVTOOL_CONCAT2(a, b)
#define QVTOOL_COMMAND(name, usage, fn) \
    static const int QVTOOL_CONCAT(qvtool_reg_, __LINE__) = QvToolRegister({name, usage, fn})
