// The deterministic run shared by the replay tool and the game's own entry
// (natively and in the page): a fixed seed, the clock advanced 16 ms a pass,
// keys held by a script, a stop after N passes.
#pragma once

#include <string>
#include <vector>

struct KeyRange {
    int first, last;  // passes, inclusive
    int scanCode;
};

struct ScriptedRun {
    unsigned seed = 0;
    bool haveSeed = false;
    int frames = 0;
    bool haveFrames = false;
    bool fixedClock = false;  // --clock fixed (the replay's clock is always fixed)
    std::vector<KeyRange> keys;
    int held[256] = {};
    const char* program = "pomikan";  // names the messages on stderr
};

// A key script: comma-separated A-B:key items (passes from 1, inclusive; key
// space or escape); empty items are skipped. False on anything else.
bool ParseKeyScript(const std::string& spec, std::vector<KeyRange>* out);

// Takes the option at argv[*i] when it is one of the run's (--seed N,
// --frames N, --keys SPEC|@FILE, --clock fixed|real), moving *i past its
// value. 1 taken, 0 not one of them, -1 a bad or missing value (a message on
// stderr for an unreadable @FILE or a bad script).
int ScriptedRunOption(ScriptedRun* run, int argc, char** argv, int* i);

// The keys the script holds in pass: want[code] = 1.
void ScriptedRunWanted(const ScriptedRun& run, int pass, int want[256]);

// Presses and releases keys through the window's input so that exactly the
// keys in want are held (only Space and Escape are ever scripted).
void ScriptedRunHold(ScriptedRun* run, const int want[256]);
