// Running an end-to-end script and reading what it reports: the scripts
// print one "name value" line per thing they saw.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>

inline bool Have(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Runs cmd and gives everything it printed (its standard output; the caller
// folds stderr in); false when it could not be started.
inline bool RunAndRead(const std::string& cmd, std::string* all) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) *all += buf;
    pclose(p);
    return true;
}

// The "name value" lines of a report; a later line of a name wins.
inline std::map<std::string, std::string> ReportLines(const std::string& all) {
    std::map<std::string, std::string> seen;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        if (sp != std::string::npos) seen[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return seen;
}
