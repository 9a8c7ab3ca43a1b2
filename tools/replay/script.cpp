/*
 * Turns command-line options into a ScriptedRun and plays its key script as injected key events.
 * ScriptedRunOption stores the settings and passes key text to ParseKeyScript, which appends
 * ranges to run->keys. ScriptedRunWanted works out one pass's key states from those ranges alone,
 * and ScriptedRunHold injects just the differences from run->held, which therefore has to persist
 * between passes.
 */
#include "tools/replay/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game/game.h"
#include "platform/window.h"

bool ParseKeyScript(const std::string& spec, std::vector<KeyRange>* out) {
    std::stringstream ss(spec);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item.empty()) continue;
        int a = 0, b = 0;
        char key[16] = {};
        // Passes count from 1 and a range may be a single pass, as in 4-4:space. Ranges parsed
        // before a bad item stay in out.
        if (sscanf(item.c_str(), "%d-%d:%15s", &a, &b, key) != 3 || a < 1 || b < a) return false;
        int code;
        if (!strcmp(key, "space")) {
            code = kKeySpace;
        } else if (!strcmp(key, "escape")) {
            code = kKeyEscape;
        } else {
            return false;
        }
        out->push_back({a, b, code});
    }
    return true;
}

int ScriptedRunOption(ScriptedRun* run, int argc, char** argv, int* i) {
    const std::string a = argv[*i];
    if (a != "--seed" && a != "--frames" && a != "--keys" && a != "--clock") return 0;
    if (*i + 1 >= argc) return -1;
    std::string value = argv[++*i];
    if (a == "--seed") {
        run->seed = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 10));
        run->haveSeed = true;
    } else if (a == "--frames") {
        run->frames = atoi(value.c_str());
        run->haveFrames = true;
        if (run->frames < 0) return -1;
    } else if (a == "--clock") {
        if (value != "fixed" && value != "real") return -1;
        run->fixedClock = value == "fixed";
    } else {
        if (!value.empty() && value[0] == '@') {
            std::ifstream in(value.substr(1));
            if (!in) {
                fprintf(stderr, "%s: cannot read %s\n", run->program, value.c_str() + 1);
                return -1;
            }
            std::stringstream s;
            s << in.rdbuf();
            value = s.str();
            // Separators become commas, so a file can hold one item per line; the empty item a
            // CRLF leaves is skipped by the parser.
            for (char& c : value)
                if (c == '\n' || c == '\r' || c == ' ') c = ',';
        }
        if (!ParseKeyScript(value, &run->keys)) {
            fprintf(stderr, "%s: bad key script\n", run->program);
            return -1;
        }
    }
    return 1;
}

void ScriptedRunWanted(const ScriptedRun& run, int pass, int want[256]) {
    for (int k = 0; k < 256; ++k) want[k] = 0;
    for (const KeyRange& k : run.keys)
        if (pass >= k.first && pass <= k.last) want[k.scanCode] = 1;
}

void ScriptedRunHold(ScriptedRun* run, const int want[256]) {
    for (int code : {kKeySpace, kKeyEscape}) {
        // With 5-7:space, the press is injected at pass 5, nothing at 6 and 7, and the release at
        // 8.
        if (want[code] != run->held[code]) {
            WinTestInjectKey(code, want[code]);
            run->held[code] = want[code];
        }
    }
}
