// The chaos driver: a table of every public call, each with a way to make
// it from random arguments and the kind of result its contract allows.
//
// Left out on purpose, because they would block for real time, reach
// outside the machine or wait for a person:
// - PlaySoundHandle and PlayMusicFile with PLAY_NORMAL (they play to the
//   end before returning); every other type, valid or not, is made;
// - WaitMs longer than 2 ms and SetTargetFrameRate below 30 fps (each
//   present would sleep for up to a second);
// - host names other than local ones and dotted addresses, in every
//   network, HTTP and resolver call (a name would go to the outside DNS);
// - SetLogToStderr(1) (every later line would be copied to the run's output).
#include "chaos/chaos_driver.h"

#include <chrono>
#include <climits>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "qv.h"

namespace {

// The processor time the calling thread has used.
double ThreadSeconds() {
    // The clock counts only the time this thread spends running, so sleeping and the work of other
    // threads add nothing to it. Only the difference of two readings is useful: 2 s and 500000000
    // ns come out as 2.5.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Result kinds of the contract.
enum Kind {
    kZeroOrFail,  // 0 or -1
    kHandle,      // a positive handle or -1
    kFlag,        // 0, 1 or -1
    kCount,       // a number >= -1
    kAny,         // anything (the value itself carries the meaning)
    kAlwaysZero,  // 0 whatever the arguments
};

// A -1 of these calls may be an answer rather than a refusal, without a
// line naming the call (the contract says so: nothing waiting, none found).
constexpr int kQuietFail = 1;
// Given a handle that names nothing (deleted, of another kind, made up),
// the call must refuse it with -1, whatever else it is given.
constexpr int kRefusesDeadHandle = 2;

// Declared ahead of its definition because CallFn and Call name it, while the table that uses them
// needs the full type.
struct Chaos;
using CallFn = long long (*)(Chaos&);

// One row of kCalls. RunChaos picks a row by weight, runs make and then holds the result against
// kind and flags; name must be the call's exact name, since the last error line of a refused call
// is compared with it.
struct Call {
    const char* name;
    Kind kind;
    // Zero or an OR of kQuietFail and kRefusesDeadHandle.
    int flags;
    int weight;  // relative chance of being picked
    // Draws the arguments, makes the call, updates the pools and returns the result widened to
    // long long. It is a plain function pointer, so the lambdas can't capture and reach all state
    // through the Chaos reference.
    CallFn make;
};

// Edges where integer code tends to go wrong: the ends of int, the steps around 8 and 16 bits, and
// small numbers that could pass for handles or flags. INT_MIN can't be negated in an int, and
// INT_MAX - 10 overflows as soon as more than 10 is added.
const int kExtremes[] = {INT_MIN, INT_MIN + 1, -65536, -1000, -2, -1, 0, 1, 2, 3, 15, 16,
                         255, 256, 1000, 32767, 32768, 65535, 65536, INT_MAX - 10, INT_MAX};

// The user pointer must be the address of a long that outlives the registration; here it is
// logLines of the current Chaos, so RunChaos takes the callback away before that object is
// destroyed.
void LogSink(const char*, void* user) {
    ++*static_cast<long*>(user);
}
void RestoreHook(void* user) {
    ++*static_cast<long*>(user);
}

// The state of one run. The generators turn numbers from src into arguments and write each one
// into args; the pools remember which handles the engine has given out, so later calls can be
// aimed at live, deleted or foreign ones on purpose. It holds references only, so the source and
// the options must outlive it.
struct Chaos {
    // Every random choice of the driver comes from here, so the same numbers lead to the same
    // calls as long as the engine answers them in the same way.
    ChaosSource& src;
    const ChaosOptions& opt;
    // Each noted value is followed by a comma and a space, so a finished list reads like "8, 64,
    // 1, ". RunChaos empties it before each call.
    std::string args;  // the current call's arguments, while tracing
    bool tracing = false;

    // Handle pools: given out and live as far as the driver knows, and gone.
    std::vector<int> graphs, deadGraphs, fonts, deadFonts, sounds, deadSounds, files, deadFiles,
        nets, deadNets, transfers;
    // Pointers returned by LoadFileToMemory, and those since passed to FreeLoadedFile. The second
    // list is used to offer the same pointer again.
    std::vector<void*> loaded, freedLoaded;
    // PrepareFiles fills this once, and its order matters: Text prints the first six entries in
    // full, and Url takes the last but one as its long address. It must not change during a run,
    // since pointers into the strings are handed to the engine.
    std::vector<std::string> strings;
    // The same bytes as in the files img.bmp, snd.wav, font.ttf and junk.png, for the calls that
    // load from memory.
    std::vector<uint8_t> image, wave, font, junk;
    long logLines = 0, restores = 0;
    // Shared by every call that wants a writable buffer. It isn't cleared between calls, so a call
    // that sends data may send what an earlier one wrote here.
    alignas(16) char buffer[70000];
    // Reset by RunChaos before each call and only ever set by FromPool, so it stays true if any
    // handle drawn for the call was a dead one.
    bool deadArg = false;  // the current call was given a handle that names nothing

    Chaos(ChaosSource& s, const ChaosOptions& o) : src(s), opt(o) {}

    // The single point where numbers are taken from the source.
    uint32_t U() { return src.Next(); }
    // Gives 0 to n - 1, for instance 10 % 7 = 3 for n = 7. With n of 1 or less it gives 0 without
    // drawing a number, which also avoids a division by zero on an empty list.
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(U() % static_cast<uint32_t>(n)); }
    // Chance(30) is true for the draws 0 to 29; 0 is never true and 100 always is.
    bool Chance(int percent) { return Below(100) < percent; }

    template <typename T>
    T Note(T v) {
        // The value is returned unchanged, so a draw can be noted in the middle of an expression.
        // Each value should pass through here once, or the trace shows an argument twice.
        if (tracing) args += std::to_string(v) + ", ";
        return v;
    }
    template <typename T>
    T* NoteText(T* p, const char* label) {
        // The label is written instead of the text, which keeps 64 KiB strings out of a report.
        if (tracing) args += std::string(label) + ", ";
        return p;
    }
    // A separate overload is needed because T* can't be deduced from a bare nullptr.
    std::nullptr_t NoteText(std::nullptr_t, const char* label) {
        if (tracing) args += std::string(label) + ", ";
        return nullptr;
    }

    // Doesn't note the value itself; the callers wrap the final choice in Note, so it is written
    // only once.
    int Extreme() { return kExtremes[Below(static_cast<int>(std::size(kExtremes)))]; }
    // Any int: mostly small, often extreme, sometimes anything.
    int Int() {
        // About 30 % extremes, 10 % any 32 bits, and the rest from -100 to 700, since Below(801)
        // gives 0 to 800.
        const int r = Below(100);
        return Note(r < 30 ? Extreme() : r < 40 ? static_cast<int>(U()) : Below(801) - 100);
    }
    // A place on or near a 640 x 480 screen, sometimes far off.
    int Coord() {
        // 15 % extremes, 3 % any 32 bits, and otherwise -130 to 769, so most shapes touch the
        // screen or cross one of its edges.
        const int r = Below(100);
        return Note(r < 15 ? Extreme() : r < 18 ? static_cast<int>(U()) : Below(900) - 130);
    }
    // A value from a few valid ones, else an extreme.
    int OneOf(std::initializer_list<int> valid) {
        // Three out of four draws come from the list, and a value listed twice is twice as likely.
        // The other quarter can be any extreme, including 0, 1 or 2, so a caller that must keep
        // one value out has to test the result, not just leave it off the list.
        if (Chance(75)) return Note(valid.begin()[Below(static_cast<int>(valid.size()))]);
        return Note(Extreme());
    }
    unsigned Colour() { return Note(U()); }
    double Real() {
        // Values that break comparisons and conversions: NaN is unequal to itself, 1e308 overflows
        // when multiplied by 10, and 1e-310 is below the smallest normal double. Four draws in
        // five are instead -10 to 10 in steps of 0.001.
        static const double kOdd[] = {NAN, INFINITY, -INFINITY, 0.0, -0.0, 1e308, -1e308, 1e-310};
        return Note(Chance(20) ? kOdd[Below(8)] : (Below(20001) - 10000) / 1000.0);
    }
    float RealF() {
        // 2e9 still fits an int but the sum of two of them doesn't, and 3e38 is close to the
        // largest float. The usual values run from -112.5 to 637.5 in steps of 0.75, so that many
        // fall between pixels.
        static const float kOdd[] = {NAN, INFINITY, -INFINITY, 0.0f, 3e38f, -3e38f, 1e9f, 2e9f};
        return Note(Chance(15) ? kOdd[Below(8)] : (Below(1001) - 150) * 0.75f);
    }

    // Picks a handle for one argument. live and dead belong to the kind the call expects, while
    // other holds handles of a different kind. With all three filled, the shares are 55 % live, 17
    // % dead, 10 % other and 18 % made up.
    int FromPool(std::vector<int>& live, std::vector<int>& dead, std::vector<int>& other) {
        const int r = Below(100);
        int v;
        if (r < 55 && !live.empty()) {
            // The one branch that leaves deadArg alone, as the handle should still be good.
            v = live[Below(static_cast<int>(live.size()))];
        } else {
            // Each test falls through when its pool is empty. With no live handle, a draw of 20
            // takes a dead one; with no dead one either, it takes a handle of the other kind, and
            // failing that a made-up number.
            if (r < 72 && !dead.empty())
                v = dead[Below(static_cast<int>(dead.size()))];
            else if (r < 82 && !other.empty())
                v = other[Below(static_cast<int>(other.size()))];
            else
                v = Chance(50) ? Extreme() : static_cast<int>(U());
            // A made-up number may happen to be a screen's.
            deadArg = deadArg || (v != SCREEN_BACK && v != SCREEN_FRONT);
        }
        return Note(v);
    }
    // The screens are drawn here and not in FromPool, so they never count as dead: calls may
    // accept or refuse them as they like, within their result kind.
    int Graph() {
        if (Chance(6)) return Note(Chance(50) ? SCREEN_BACK : SCREEN_FRONT);
        return FromPool(graphs, deadGraphs, fonts);
    }
    // The third pool is what makes wrong-kind handles: here a graph is passed where a font is
    // expected, and the next three lines do the same with other pairs.
    int Font() { return FromPool(fonts, deadFonts, graphs); }
    int Sound() { return FromPool(sounds, deadSounds, graphs); }
    int File() { return FromPool(files, deadFiles, sounds); }
    int Net() { return FromPool(nets, deadNets, files); }
    int Transfer() {
        // Ended transfers stay in the list, so this also gives numbers whose transfer is over.
        // deadArg isn't touched, which is why no HTTP row carries kRefusesDeadHandle. The fallback
        // on the next line is an Int or a number from -1 to 100.
        if (Chance(70) && !transfers.empty()) return Note(transfers[Below(static_cast<int>(transfers.size()))]);
        return Chance(50) ? Int() : Note(Below(102) - 1);
    }

    // Strings: null, empty, short, text in either encoding, bytes that are
    // no text, 64 KiB.
    const char* Text() {
        // One index more than there are strings, and that extra one stands for null. With the nine
        // strings of PrepareFiles, r runs from 0 to 9 and 9 gives null.
        const int r = Below(static_cast<int>(strings.size()) + 1);
        if (r == static_cast<int>(strings.size())) return NoteText(nullptr, "null");
        return NoteText(strings[r].c_str(), r < 6 ? strings[r].c_str() : "<long>");
    }
    // A file path: the driver's files, sound or damaged, missing ones, odd ones.
    const char* Path() {
        // The names are relative, so they mean the files PrepareFiles wrote to the current
        // directory. Calls that write also draw from this list, so a good file may be overwritten
        // in the course of a run and later loads must cope with whatever is there.
        static const char* const kPaths[] = {
            "img.bmp", "bad.bmp", "junk.png", "snd.wav", "bad.wav", "font.ttf", "bad.ttf",
            "data.bin", "damaged.QVA", "damaged/member.txt", "rec.qvr", "movie.avi",
            "clip.mp4", "no-such.png", "", "/", ".", "sub/", "out.png", "out.bmp", "out.sav",
        };
        // Now and then any string at all, including null and a name of 64 KiB.
        if (Chance(8)) return Text();
        const int i = Below(static_cast<int>(std::size(kPaths)));
        return NoteText(kPaths[i], kPaths[i]);
    }
    // Hosts that stay on this machine.
    const char* Host() {
        // Only loopback, wildcard or malformed entries belong here; see the list of exclusions at
        // the top. The count is repeated in the Below call, so both change together.
        static const char* const kHosts[] = {"127.0.0.1", "localhost", "0.0.0.0", "", "1.2.3",
                                             nullptr};
        const int i = Below(6);
        // A null entry needs the label "null", since building a std::string from a null pointer is
        // undefined.
        return NoteText(kHosts[i], kHosts[i] ? kHosts[i] : "null");
    }
    const char* Url() {
        // Besides refused ports these cover another scheme, a missing host, a missing scheme, an
        // empty string and null. The draw further down uses the count 8, which must follow the
        // table.
        static const char* const kUrls[] = {
            "http://127.0.0.1:1/a", "http://127.0.0.1:9/", "http://localhost:1/x?y=1",
            "ftp://127.0.0.1/a", "http://", "127.0.0.1", "", nullptr,
        };
        // Relies on PrepareFiles adding the long address as the last but one string; a string
        // appended after it would make this send something else.
        if (Chance(5)) {
            // A long path on a local host.
            return NoteText(strings[strings.size() - 2].c_str(), "http://127.0.0.1:1/<64 KiB>");
        }
        const int i = Below(8);
        return NoteText(kUrls[i], kUrls[i] ? kUrls[i] : "null");
    }
    // Bytes of memory images: an image, a sound, a font, junk, or null.
    const void* Bytes(int* size) {
        // 0 to 2 pick the image, the sound or the font, 3 and 4 the junk, and 5 a null pointer.
        const int r = Below(6);
        const std::vector<uint8_t>* v = r == 0 ? &image : r == 1 ? &wave : r == 2 ? &font : &junk;
        // Null comes with a size of 16 or -1, so a call can't rely on a null pointer having a size
        // of 0. Int notes its own draw, so the trace shows that number before the size.
        if (r == 5) {
            *size = Note(Int() < 0 ? -1 : 16);
            return NoteText(nullptr, "null");
        }
        const int n = static_cast<int>(v->size());
        // The full size, half of it, 0, or a negative one. A size above the real one is never
        // given, because a call has no way to detect that and would read past the vector. For the
        // 444 byte sound the choices are 444, 222, 0, -1 and INT_MIN.
        const int k = Below(4);
        *size = Note(k == 0 ? n : k == 1 ? n / 2 : k == 2 ? 0 : (Chance(50) ? -1 : INT_MIN));
        return NoteText(v->data(), r == 0 ? "image" : r == 1 ? "wave" : r == 2 ? "font" : "junk");
    }
    // A writable buffer and a size that never claims more than it holds.
    char* Out(int* size) {
        // The largest is 4096, far below the 70000 bytes of buffer. A larger entry would have to
        // stay within that.
        static const int kSizes[] = {INT_MIN, -1, 0, 1, 2, 8, 16, 300, 4096};
        // Null is paired with any of the sizes, so a positive size with no buffer is tried too.
        if (Chance(10)) {
            *size = Note(kSizes[Below(9)]);
            return NoteText(nullptr, "null");
        }
        *size = Note(kSizes[Below(9)]);
        return NoteText(buffer, "buf");
    }
    template <typename T>
    T* MaybeNull(T* p) {
        // For output pointers that a call may be given as null. The comma operators write the
        // label and then yield the pointer, and about 15 % of the draws are null.
        return Chance(15) ? NoteText(nullptr, "null"), nullptr : (NoteText("", "&out"), p);
    }

    void Keep(std::vector<int>& pool, long long r) {
        // Takes the raw result of a call, so -1 and 0 are passed over without a test in every
        // lambda. Past 4000 entries a handle stays alive in the engine but is never drawn; the
        // limit keeps long runs from growing without end.
        if (r > 0 && pool.size() < 4000) pool.push_back(static_cast<int>(r));
    }
    // Moves one handle from live to dead. A handle that isn't in live, such as one left out by the
    // limit, changes nothing.
    static void Drop(std::vector<int>& live, std::vector<int>& dead, int h) {
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i] == h) {
                live.erase(live.begin() + static_cast<long>(i));
                if (dead.size() < 4000) dead.push_back(h);
                // Leaving at once is needed as well as quick: the erase has shifted the later
                // elements, so the loop index no longer fits.
                return;
            }
    }
    // Used when one call has deleted every handle of a kind; the numbers are kept as dead ones up
    // to the limit.
    static void DropAll(std::vector<int>& live, std::vector<int>& dead) {
        for (int h : live)
            if (dead.size() < 4000) dead.push_back(h);
        live.clear();
    }
    // After a call that may have taken handles away (a screen change, a
    // failed start), the live pools keep only what the engine still knows.
    template <typename Probe>
    static void Recheck(std::vector<int>& live, std::vector<int>& dead, Probe alive) {
        // Sorts the handles by what the engine says about each. With live {3, 5, 8} and an engine
        // that no longer knows 5, live becomes {3, 8} and 5 joins dead.
        std::vector<int> still;
        for (int h : live) {
            if (alive(h))
                still.push_back(h);
            else if (dead.size() < 4000)
                dead.push_back(h);
        }
        live.swap(still);
    }
    // The calls that may take handles away ask for a recheck, made once
    // their own result has been checked (the probes log lines of their own).
    int recheck = 0;  // 1 graphs and fonts, 2 every pool
    // Never lowers a request for every pool to the smaller one.
    void LoseGraphsAndFonts() { recheck = recheck > 1 ? recheck : 1; }
    void LoseAll() { recheck = 2; }
    void RecheckGraphsAndFonts() {
        // The probes use calls that only read and that tell a known handle from an unknown one by
        // their result. GetGraphSize is asked for the width alone.
        Recheck(graphs, deadGraphs, [](int h) { int w; return GetGraphSize(h, &w, nullptr) == 0; });
        Recheck(fonts, deadFonts, [](int h) { return GetFontLineHeight(h) != -1; });
    }
    // Sounds, connections and files are probed only here, after a call that may end the engine as
    // a whole.
    void RecheckAll() {
        RecheckGraphsAndFonts();
        Recheck(sounds, deadSounds, [](int h) { return CheckSoundHandle(h) != -1; });
        Recheck(nets, deadNets, [](int h) { return GetConnectionState(h) != -1; });
        Recheck(files, deadFiles, [](int h) { return TellDataFile(h) != -1; });
        // Transfers are dropped without a probe, and their old numbers aren't remembered; Transfer
        // can still hit them by chance through its small numbers.
        transfers.clear();
        // EngineEnd frees loaded files when it ends a running engine; they
        // are left out of the pools either way.
        loaded.clear();
    }
};

// Every public call. The lambdas draw their arguments from the driver and
// keep its pools up to date.
const Call kCalls[] = {
    // Start and end.
    {"EngineInit", kZeroOrFail, 0, 3, [](Chaos& c) -> long long { const int r = EngineInit(); c.LoseGraphsAndFonts(); return r; }},
    {"EngineEnd", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long {
         const int r = EngineEnd();
         // Asked for whatever the result, since the probes find out by themselves what is left.
         c.LoseAll();
         return r;
     }},
    {"SetLogOutputFlag", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetLogOutputFlag(c.OneOf({0, 1})); }},
    {"SetLogLanguage", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetLogLanguage(c.OneOf({QV_LOG_JA, QV_LOG_EN})); }},
    {"SetLogFilePath", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetLogFilePath(c.Chance(50) ? c.NoteText("chaos.log", "chaos.log") : c.Path()); }},
    {"SetLogToStderr", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         int v = c.OneOf({0, 2});
         // 1 isn't in the list, but it is among the extremes and can still be drawn, so it is
         // turned into 0 here.
         if (v == 1) v = 0;
         return SetLogToStderr(v);
     }},
    {"SetLogCallback", kAlwaysZero, 0, 1,
     [](Chaos& c) -> long long { return c.Chance(50) ? SetLogCallback(LogSink, &c.logLines) : SetLogCallback(nullptr, nullptr); }},
    {"GetLastErrorText", kAlwaysZero, 0, 1,
     [](Chaos&) -> long long { return GetLastErrorText() ? 0 : 1; }},
    {"SetDoubleStartCheck", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetDoubleStartCheck(c.OneOf({0, 1})); }},
    {"ProcessMessage", kZeroOrFail, 0, 20, [](Chaos&) -> long long { return ProcessMessage(); }},
    // Window and screen.
    {"ChangeWindowMode", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         const int r = ChangeWindowMode(c.OneOf({0, 1}));
         // Also asked for after a -1, because a change that failed halfway may have cost handles
         // too.
         c.LoseGraphsAndFonts();
         return r;
     }},
    {"SetMainWindowCaption", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetMainWindowCaption(c.Text()); }},
    {"SetCursorVisibleFlag", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetCursorVisibleFlag(c.OneOf({0, 1})); }},
    {"SetWindowResizable", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetWindowResizable(c.OneOf({0, 1})); }},
    {"SetAltEnterSwitch", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetAltEnterSwitch(c.OneOf({0, 1})); }},
    {"SetRunWhileInactive", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetRunWhileInactive(c.OneOf({0, 1})); }},
    {"SetCloseButtonQuits", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetCloseButtonQuits(c.OneOf({0, 1})); }},
    {"CheckCloseRequested", kFlag, 0, 1, [](Chaos&) -> long long { return CheckCloseRequested(); }},
    {"SetWindowIcon", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetWindowIcon(c.Path()); }},
    {"SetScreenMode", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         // Sizes stay small enough for the screens to be made (a 16384
         // square screen is a gigabyte); one is taller than any desktop.
         static const int kModes[][2] = {{640, 480}, {320, 240}, {800, 600}, {16, 4000}, {1, 1}, {0, 480}, {-1, -1}, {INT_MAX, 1}, {1, INT_MIN}, {16385, 16}};
         // The count of the modes above, which has to be raised when a mode is added.
         const int m = c.Below(10);
         // Width and height come from the same row, so an oversized width never meets an oversized
         // height.
         const int w = c.Note(kModes[m][0]), h = c.Note(kModes[m][1]);
         return SetScreenMode(w, h, c.OneOf({16, 32}));
     }},
    {"SetHardwareRender", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         const int r = SetHardwareRender(c.OneOf({0, 1}));
         // As with ChangeWindowMode, the graphs and fonts are asked for again once the result has
         // been checked.
         c.LoseGraphsAndFonts();
         return r;
     }},
    {"SaveScreenshot", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SaveScreenshot(c.Path()); }},
    {"GetFrameTime", kCount, kQuietFail, 1, [](Chaos&) -> long long { return GetFrameTime(); }},
    {"SetVSyncWaitFlag", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetVSyncWaitFlag(c.OneOf({0, 1})); }},
    {"GetScreenSize", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { int w, h; return GetScreenSize(c.MaybeNull(&w), c.MaybeNull(&h)); }},
    // Input.
    {"CheckKeyDown", kFlag, 0, 1, [](Chaos& c) -> long long { return CheckKeyDown(c.Int()); }},
    {"GetKeyboardState", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { return GetKeyboardState(c.MaybeNull(c.buffer)); }},
    {"GetJoypadCount", kCount, 0, 1, [](Chaos&) -> long long { return GetJoypadCount(); }},
    {"GetJoypadState", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { QvJoypadState s; return GetJoypadState(c.Int(), c.MaybeNull(&s)); }},
    {"StartJoypadVibration", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         // C++ doesn't fix the order in which the arguments of a call are evaluated. Drawing these
         // two into locals first ties each number to its argument and keeps the trace in the order
         // of the parameters; only the last draw is left inside the call. Many rows follow this
         // pattern.
         const int pad = c.Int(), power = c.Int();
         return StartJoypadVibration(pad, power, c.Int());
     }},
    {"StopJoypadVibration", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return StopJoypadVibration(c.Int()); }},
    {"GetMousePoint", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { int x, y; return GetMousePoint(c.MaybeNull(&x), c.MaybeNull(&y)); }},
    {"GetMouseButtons", kCount, 0, 1, [](Chaos&) -> long long { return GetMouseButtons(); }},
    {"GetMouseWheelDelta", kAny, 0, 1, [](Chaos&) -> long long { return GetMouseWheelDelta(); }},
    {"CheckKeyPressed", kFlag, 0, 1, [](Chaos& c) -> long long { return CheckKeyPressed(c.Int()); }},
    {"CheckKeyReleased", kFlag, 0, 1, [](Chaos& c) -> long long { return CheckKeyReleased(c.Int()); }},
    {"CheckMouseButtonPressed", kFlag, 0, 1, [](Chaos& c) -> long long { return CheckMouseButtonPressed(c.Int()); }},
    {"CheckMouseButtonReleased", kFlag, 0, 1, [](Chaos& c) -> long long { return CheckMouseButtonReleased(c.Int()); }},
    {"CheckJoypadButtonPressed", kFlag, 0, 1,
     [](Chaos& c) -> long long { const int pad = c.Int(); return CheckJoypadButtonPressed(pad, c.Int()); }},
    {"GetInputEvent", kFlag, 0, 1,
     [](Chaos& c) -> long long { QvInputEvent e; return GetInputEvent(c.MaybeNull(&e)); }},
    {"GetInputEventsDropped", kCount, 0, 1, [](Chaos&) -> long long { return GetInputEventsDropped(); }},
    {"StartTextInput", kAlwaysZero, 0, 1, [](Chaos&) -> long long { return StartTextInput(); }},
    {"StopTextInput", kAlwaysZero, 0, 1, [](Chaos&) -> long long { return StopTextInput(); }},
    {"GetInputChar", kCount, 0, 1, [](Chaos&) -> long long { return GetInputChar(); }},
    {"GetTextInput", kCount, 0, 1,
     [](Chaos& c) -> long long { int n; char* b = c.Out(&n); return GetTextInput(b, n); }},
    {"GetTextComposition", kCount, 0, 1,
     [](Chaos& c) -> long long { int n, cur; char* b = c.Out(&n); return GetTextComposition(b, n, c.MaybeNull(&cur)); }},
    {"SetTextInputRect", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         const int x = c.Coord(), y = c.Coord(), w = c.Int();
         return SetTextInputRect(x, y, w, c.Int());
     }},
    {"StartInputRecording", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return StartInputRecording(c.Chance(50) ? c.NoteText("rec-out.qvr", "rec-out.qvr") : c.Path()); }},
    {"StopInputRecording", kZeroOrFail, 0, 1, [](Chaos&) -> long long { return StopInputRecording(); }},
    {"StartInputPlayback", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return StartInputPlayback(c.Chance(30) ? c.NoteText("rec-out.qvr", "rec-out.qvr") : c.Path()); }},
    {"StopInputPlayback", kZeroOrFail, 0, 1, [](Chaos&) -> long long { return StopInputPlayback(); }},
    {"CheckInputPlayback", kFlag, 0, 1, [](Chaos&) -> long long { return CheckInputPlayback(); }},
    // Graphs.
    {"LoadGraphFromFile", kHandle, 0, 4,
     [](Chaos& c) -> long long { const long long r = LoadGraphFromFile(c.Path()); c.Keep(c.graphs, r); return r; }},
    {"LoadDividedGraphFromFile", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long {
         // Static, so it still holds the handles of an earlier call when the next one is made.
         static int handles[64];
         const char* path = c.Path();
         const int total = c.OneOf({1, 4, 16, 64, 0, -1});
         // The grid is drawn apart from total, so the two often disagree, as in 64 pieces from a 2
         // by 2 grid.
         const int across = c.OneOf({1, 2, 4, 8}), down = c.OneOf({1, 2, 4, 8});
         const int w = c.OneOf({1, 2, 4, 8, 16}), h = c.OneOf({1, 2, 4, 8, 16});
         // The array holds 64 handles; a larger count is only asked without it.
         int* out = total > 64 || c.Chance(10) ? c.NoteText(nullptr, "null"), nullptr : handles;
         // A total of 255 or INT_MAX, which OneOf can produce, thus always arrives with a null
         // array and can't write past the 64 entries.
         const int r = LoadDividedGraphFromFile(path, total, across, down, w, h, out);
         // The array is read only after a 0, since on a refusal it may still show old handles. A
         // total of 0 or less runs the loop no times.
         if (r == 0 && out)
             for (int i = 0; i < total; ++i) c.Keep(c.graphs, handles[i]);
         return r;
     }},
    {"MakeGraph", kHandle, 0, 5,
     [](Chaos& c) -> long long {
         // If both come out as 32767, at four bytes a pixel that would be over 4 GB. The height is
         // then set to 1 and noted again, so the trace reads 32767, 32767, 1 and then the last
         // argument.
         int w = c.OneOf({1, 8, 64, 640, 32767}), h = c.OneOf({1, 8, 64, 480, 32767});
         // Both sides large would be gigabytes: one of them is cut.
         if (w > 2048 && h > 2048) h = c.Note(1);
         const long long r = MakeGraph(w, h, c.OneOf({0, 1}));
         c.Keep(c.graphs, r);
         return r;
     }},
    {"DeleteGraph", kZeroOrFail, kRefusesDeadHandle, 3,
     [](Chaos& c) -> long long {
         const int g = c.Graph();
         const int r = DeleteGraph(g);
         // Only a 0 moves the handle, so a refused delete leaves it in the live pool. A screen was
         // never in the pool, and Drop then does nothing.
         if (r == 0) Chaos::Drop(c.graphs, c.deadGraphs, g);
         return r;
     }},
    {"DeleteAllGraphs", kAlwaysZero, 0, 1,
     [](Chaos& c) -> long long { const int r = DeleteAllGraphs(); Chaos::DropAll(c.graphs, c.deadGraphs); return r; }},
    {"GetGraphSize", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long { int w, h; const int g = c.Graph(); return GetGraphSize(g, c.MaybeNull(&w), c.MaybeNull(&h)); }},
    {"LoadGraphFromMemory", kHandle, 0, 2,
     [](Chaos& c) -> long long { int n; const void* d = c.Bytes(&n); const long long r = LoadGraphFromMemory(d, n); c.Keep(c.graphs, r); return r; }},
    {"LoadGraphWithAlphaFile", kHandle, 0, 1,
     [](Chaos& c) -> long long { const char* a = c.Path(); const long long r = LoadGraphWithAlphaFile(a, c.Path()); c.Keep(c.graphs, r); return r; }},
    {"LoadBlendGraph", kHandle, 0, 1,
     [](Chaos& c) -> long long { const long long r = LoadBlendGraph(c.Path()); c.Keep(c.graphs, r); return r; }},
    {"SetTransparentColor", kAlwaysZero, 0, 1,
     [](Chaos& c) -> long long { const int r = c.Int(), g = c.Int(); return SetTransparentColor(r, g, c.Int()); }},
    {"SetTargetScreen", kZeroOrFail, kRefusesDeadHandle, 3, [](Chaos& c) -> long long { return SetTargetScreen(c.Graph()); }},
    {"ClearTargetScreen", kZeroOrFail, 0, 2, [](Chaos&) -> long long { return ClearTargetScreen(); }},
    {"DrawGraphAt", kZeroOrFail, kRefusesDeadHandle, 6,
     [](Chaos& c) -> long long { const int x = c.Coord(), y = c.Coord(), g = c.Graph(); return DrawGraphAt(x, y, g, c.OneOf({0, 1})); }},
    {"DrawGraphRegion", kZeroOrFail, kRefusesDeadHandle, 4,
     [](Chaos& c) -> long long {
         // The sizes are drawn as places as well, so negative, zero and huge ones occur, along
         // with source regions outside the graph.
         const int dx = c.Coord(), dy = c.Coord(), sx = c.Coord(), sy = c.Coord(), w = c.Coord(),
                   h = c.Coord(), g = c.Graph(), t = c.OneOf({0, 1});
         return DrawGraphRegion(dx, dy, sx, sy, w, h, g, t, c.OneOf({0, 1}));
     }},
    {"PresentScreen", kZeroOrFail, 0, 4, [](Chaos&) -> long long { return PresentScreen(); }},
    {"SetDrawBlendMode", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long { const int m = c.OneOf({0, 1, 2, 3, 4}); return SetDrawBlendMode(m, c.Int()); }},
    {"SetDrawBright", kAlwaysZero, 0, 2,
     [](Chaos& c) -> long long { const int r = c.Int(), g = c.Int(); return SetDrawBright(r, g, c.Int()); }},
    {"SetDrawBlendGraph", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         // This -1 bypasses FromPool, so it doesn't mark the call as given a dead handle.
         const int g = c.Chance(30) ? c.Note(-1) : c.Graph(), ratio = c.Int();
         return SetDrawBlendGraph(g, ratio, c.Int());
     }},
    {"SetDrawFilterMode", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetDrawFilterMode(c.OneOf({0, 1})); }},
    {"SetDrawArea", kZeroOrFail, 0, 3,
     [](Chaos& c) -> long long { const int a = c.Coord(), b = c.Coord(), d = c.Coord(); return SetDrawArea(a, b, d, c.Coord()); }},
    {"GetDrawArea", kAlwaysZero, 0, 1,
     [](Chaos& c) -> long long { int a, b, d, e; return GetDrawArea(c.MaybeNull(&a), c.MaybeNull(&b), c.MaybeNull(&d), c.MaybeNull(&e)); }},
    {"DrawGraphStretched", kZeroOrFail, kRefusesDeadHandle, 3,
     [](Chaos& c) -> long long {
         const int a = c.Coord(), b = c.Coord(), d = c.Coord(), e = c.Coord(), g = c.Graph();
         return DrawGraphStretched(a, b, d, e, g, c.OneOf({0, 1}));
     }},
    {"DrawGraphMirrored", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long { const int x = c.Coord(), y = c.Coord(), g = c.Graph(); return DrawGraphMirrored(x, y, g, c.OneOf({0, 1})); }},
    {"DrawGraphCorners", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         int p[8];
         // Filling an array in a loop keeps the draws in a fixed order. Nothing makes the corners
         // form a sensible shape: they may cross, coincide or lie far apart.
         for (int& v : p) v = c.Coord();
         const int g = c.Graph();
         return DrawGraphCorners(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], g, c.OneOf({0, 1}));
     }},
    {"DrawGraphRegionStretched", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         int p[8];
         for (int& v : p) v = c.Coord();
         const int g = c.Graph();
         return DrawGraphRegionStretched(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], g, c.OneOf({0, 1}));
     }},
    {"DrawGraphRotated", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         const int x = c.Coord(), y = c.Coord();
         // Both may be NaN, infinite, zero or negative.
         const double s = c.Real(), a = c.Real();
         const int g = c.Graph();
         return DrawGraphRotated(x, y, s, a, g, c.OneOf({0, 1}));
     }},
    {"DrawFilledBox", kZeroOrFail, 0, 3,
     [](Chaos& c) -> long long { const int a = c.Coord(), b = c.Coord(), d = c.Coord(), e = c.Coord(); return DrawFilledBox(a, b, d, e, c.Colour()); }},
    {"DrawLine", kZeroOrFail, 0, 3,
     [](Chaos& c) -> long long { const int a = c.Coord(), b = c.Coord(), d = c.Coord(), e = c.Coord(); return DrawLine(a, b, d, e, c.Colour()); }},
    {"DrawPixel", kZeroOrFail, 0, 3,
     [](Chaos& c) -> long long { const int x = c.Coord(), y = c.Coord(); return DrawPixel(x, y, c.Colour()); }},
    {"CaptureToGraph", kZeroOrFail, kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { const int a = c.Coord(), b = c.Coord(), d = c.Coord(), e = c.Coord(); return CaptureToGraph(a, b, d, e, c.Graph()); }},
    // Files.
    {"OpenDataFile", kHandle, 0, 2,
     [](Chaos& c) -> long long { const long long r = OpenDataFile(c.Path()); c.Keep(c.files, r); return r; }},
    {"ReadDataFile", kCount, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long { int n; const int f = c.File(); char* b = c.Out(&n); return ReadDataFile(f, b, n); }},
    {"SeekDataFile", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         // LLONG_MIN and LLONG_MAX overflow if added to a position without a check, 7 lies inside
         // the 300 bytes of data.bin, and 100000 lies far beyond its end.
         static const long long kOffsets[] = {LLONG_MIN, LLONG_MAX, -1, 0, 1, 7, 100000, INT_MIN, INT_MAX};
         const int f = c.File();
         // Drawn before the origin on the next line, so every offset can meet every origin, valid
         // or not.
         const long long off = c.Note(kOffsets[c.Below(9)]);
         return SeekDataFile(f, off, c.OneOf({0, 1, 2}));
     }},
    {"TellDataFile", kCount, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return TellDataFile(c.File()); }},
    {"CheckDataFileEnd", kFlag, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return CheckDataFileEnd(c.File()); }},
    {"CloseDataFile", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long { const int f = c.File(); const int r = CloseDataFile(f); if (r == 0) Chaos::Drop(c.files, c.deadFiles, f); return r; }},
    {"SetFilesBeforeArchives", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetFilesBeforeArchives(c.OneOf({0, 1})); }},
    {"SetUseArchives", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetUseArchives(c.OneOf({0, 1})); }},
    {"SetArchiveExtensionName", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { return SetArchiveExtensionName(c.Chance(50) ? c.NoteText("QVA", "QVA") : c.Text()); }},
    {"SetArchiveKey", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetArchiveKey(c.Text()); }},
    // Text.
    {"SetTextEncoding", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetTextEncoding(c.OneOf({QV_TEXT_SJIS, QV_TEXT_UTF8})); }},
    {"GetTextEncoding", kFlag, 0, 1, [](Chaos&) -> long long { return GetTextEncoding(); }},
    {"CreateFontHandle", kHandle, 0, 2,
     [](Chaos& c) -> long long {
         // Null is given often here, and otherwise any test string serves as the name, even one of
         // 64 KiB.
         const char* f = c.Chance(40) ? c.NoteText(nullptr, "null") : c.Text();
         const int size = c.OneOf({-1, 8, 16, 40}), thick = c.OneOf({-1, 0, 4, 7, 10});
         const long long r = CreateFontHandle(f, size, thick, c.OneOf({0, 1, 2, 3, -1}));
         c.Keep(c.fonts, r);
         return r;
     }},
    {"DeleteFontHandle", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long { const int f = c.Font(); const int r = DeleteFontHandle(f); if (r == 0) Chaos::Drop(c.fonts, c.deadFonts, f); return r; }},
    {"DrawTextWithFont", kZeroOrFail, kRefusesDeadHandle, 3,
     [](Chaos& c) -> long long {
         const int x = c.Coord(), y = c.Coord();
         // Drawn without regard to the encoding set at the time, so UTF-8 text also reaches the
         // engine while it expects Shift JIS, and the other way round.
         const char* t = c.Text();
         const unsigned col = c.Colour(), edge = c.Colour();
         return DrawTextWithFont(x, y, t, col, edge, c.Font());
     }},
    {"DrawText", kZeroOrFail, 0, 3,
     [](Chaos& c) -> long long { const int x = c.Coord(), y = c.Coord(); const char* t = c.Text(); return DrawText(x, y, t, c.Colour()); }},
    {"GetTextWidthWithFont", kCount, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long { const char* t = c.Text(); return GetTextWidthWithFont(t, c.Font()); }},
    {"GetTextWidth", kCount, 0, 2, [](Chaos& c) -> long long { return GetTextWidth(c.Text()); }},
    {"SetDefaultFont", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         const char* f = c.Chance(50) ? c.NoteText(nullptr, "null") : c.Text();
         const int size = c.OneOf({-1, 12, 16}), thick = c.OneOf({-1, 4});
         return SetDefaultFont(f, size, thick, c.OneOf({0, 1, 2, 3}));
     }},
    {"LoadFontFile", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return LoadFontFile(c.Path()); }},
    {"LoadFontFromMemory", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { int n; const void* d = c.Bytes(&n); return LoadFontFromMemory(d, n); }},
    {"GetFontLineHeight", kCount, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return GetFontLineHeight(c.Font()); }},
    {"GetFontAscent", kCount, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return GetFontAscent(c.Font()); }},
    {"GetTextSize", kZeroOrFail, kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { int w, h; const int f = c.Font(); const char* t = c.Text(); return GetTextSize(f, t, c.MaybeNull(&w), c.MaybeNull(&h)); }},
    {"DrawFormattedText", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long {
         const int x = c.Coord(), y = c.Coord();
         const unsigned col = c.Colour();
         const char* t = c.Text();
         // The format is a constant, because random text used as a format could ask for arguments
         // that aren't there. A null text becomes an empty one, since %s with a null pointer is
         // undefined. The text is drawn before the choice, so the trace shows it even when the
         // format passed is null.
         return c.Chance(20) ? DrawFormattedText(x, y, col, nullptr) : DrawFormattedText(x, y, col, "%s\n%d", t ? t : "", c.Int());
     }},
    {"DrawFormattedTextWithFont", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         const int x = c.Coord(), y = c.Coord();
         const unsigned col = c.Colour(), edge = c.Colour();
         const int f = c.Font();
         const char* t = c.Text();
         // The same replacement of a null text applies here. The font is the handle that the
         // dead-handle rule of this row is about.
         return DrawFormattedTextWithFont(x, y, col, edge, f, "%s|%s", t ? t : "", "x");
     }},
    // Sound.
    {"LoadSoundFromFile", kHandle, 0, 2,
     [](Chaos& c) -> long long { const char* p = c.Path(); const long long r = LoadSoundFromFile(p, c.OneOf({1, 2, 10})); c.Keep(c.sounds, r); return r; }},
    {"PlaySoundHandle", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         const int s = c.Sound();
         int type = c.OneOf({PLAY_BACKGROUND, PLAY_LOOP, 2});
         // Tested after the draw, since an extreme may equal PLAY_NORMAL, which would block until
         // the sound has ended. Any other type, valid or not, goes through.
         if (type == PLAY_NORMAL) type = PLAY_BACKGROUND;
         return PlaySoundHandle(s, type, c.OneOf({0, 1}));
     }},
    {"PlayMusicFile", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         const char* p = c.Path();
         int type = c.OneOf({PLAY_BACKGROUND, PLAY_LOOP, 2});
         // The same guard as for PlaySoundHandle, for music.
         if (type == PLAY_NORMAL) type = PLAY_LOOP;
         return PlayMusicFile(p, type);
     }},
    {"StopMusicFile", kAlwaysZero, 0, 1, [](Chaos&) -> long long { return StopMusicFile(); }},
    {"CheckMusicFile", kFlag, 0, 1, [](Chaos&) -> long long { return CheckMusicFile(); }},
    {"SetMusicVolume", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetMusicVolume(c.Int()); }},
    {"LoadSoundFromMemory", kHandle, 0, 2,
     [](Chaos& c) -> long long { int n; const void* d = c.Bytes(&n); const long long r = LoadSoundFromMemory(d, n, c.OneOf({1, 3, 10})); c.Keep(c.sounds, r); return r; }},
    {"LoadStreamSound", kHandle, 0, 1,
     [](Chaos& c) -> long long { const long long r = LoadStreamSound(c.Path()); c.Keep(c.sounds, r); return r; }},
    {"StopSoundHandle", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return StopSoundHandle(c.Sound()); }},
    {"CheckSoundHandle", kFlag, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return CheckSoundHandle(c.Sound()); }},
    {"DeleteSoundHandle", kZeroOrFail, kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { const int s = c.Sound(); const int r = DeleteSoundHandle(s); if (r == 0) Chaos::Drop(c.sounds, c.deadSounds, s); return r; }},
    {"SetSoundVolume", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { const int s = c.Sound(); return SetSoundVolume(s, c.Int()); }},
    {"SetSoundPan", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { const int s = c.Sound(); return SetSoundPan(s, c.Int()); }},
    {"SetSoundFrequency", kZeroOrFail, kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { const int s = c.Sound(); return SetSoundFrequency(s, c.OneOf({0, 100, 22050, 200000})); }},
    // Movies.
    {"PlayMovieToGraph", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return PlayMovieToGraph(c.Graph()); }},
    {"PauseMovieToGraph", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return PauseMovieToGraph(c.Graph()); }},
    {"SeekMovieToGraph", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { const int g = c.Graph(); return SeekMovieToGraph(g, c.Int()); }},
    {"TellMovieToGraph", kCount, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return TellMovieToGraph(c.Graph()); }},
    {"GetMovieStateToGraph", kFlag, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return GetMovieStateToGraph(c.Graph()); }},
    {"SetMovieVolumeToGraph", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { const int g = c.Graph(); return SetMovieVolumeToGraph(g, c.Int()); }},
    // Time and random numbers.
    {"GetTickCountMs", kAny, 0, 1, [](Chaos& c) -> long long { return GetTickCountMs(c.Int()); }},
    {"GetMicrosecondCount", kAny, 0, 1, [](Chaos&) -> long long { return GetMicrosecondCount() < 0 ? -2 : 0; }},
    {"SetRandomSeed", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetRandomSeed(static_cast<unsigned>(c.Int())); }},
    {"GetRandomNumber", kCount, 0, 1,
     [](Chaos& c) -> long long {
         // Kept in a local because the result is judged against it below.
         const int max = c.Int();
         const int r = GetRandomNumber(max);
         // 0..max, or -1 for a negative max.
         return max < 0 ? r : (r >= 0 && r <= max ? r : -2);
     }},
    // Network connections, all on this machine.
    {"ConnectToHost", kHandle, 0, 1,
     [](Chaos& c) -> long long { const char* h = c.Host(); const long long r = ConnectToHost(h, c.OneOf({1, 9, -1, GetListeningPort()})); c.Keep(c.nets, r); return r; }},
    {"OpenNewConnection", kHandle, 0, 1,
     [](Chaos& c) -> long long { const char* h = c.Host(); const long long r = OpenNewConnection(h, c.OneOf({1, -1, GetListeningPort()})); c.Keep(c.nets, r); return r; }},
    {"ListenForConnections", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return ListenForConnections(c.OneOf({0, 0, 1})); }},
    {"GetListeningPort", kCount, kQuietFail, 1, [](Chaos&) -> long long { return GetListeningPort(); }},
    {"StopListening", kZeroOrFail, 0, 1, [](Chaos&) -> long long { return StopListening(); }},
    {"TakeNewConnection", kHandle, kQuietFail, 1,
     [](Chaos& c) -> long long { const long long r = TakeNewConnection(); c.Keep(c.nets, r); return r; }},
    {"CloseConnection", kZeroOrFail, kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { const int n = c.Net(); const int r = CloseConnection(n); if (r == 0) Chaos::Drop(c.nets, c.deadNets, n); return r; }},
    {"SendConnectionData", kCount, kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { int size; const int n = c.Net(); char* b = c.Out(&size); return SendConnectionData(n, b, size); }},
    {"ReceiveConnectionData", kCount, kQuietFail | kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { int size; const int n = c.Net(); char* b = c.Out(&size); return ReceiveConnectionData(n, b, size); }},
    {"PeekConnectionData", kCount, kQuietFail | kRefusesDeadHandle, 1,
     [](Chaos& c) -> long long { int size; const int n = c.Net(); char* b = c.Out(&size); return PeekConnectionData(n, b, size); }},
    {"GetConnectionDataLength", kCount, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return GetConnectionDataLength(c.Net()); }},
    {"GetConnectionState", kFlag, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return GetConnectionState(c.Net()); }},
    {"EndConnectionSending", kZeroOrFail, kRefusesDeadHandle, 1, [](Chaos& c) -> long long { return EndConnectionSending(c.Net()); }},
    {"SetConnectionFramedMode", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetConnectionFramedMode(c.OneOf({0, 1})); }},
    {"SetConnectionAutoClose", kAlwaysZero, 0, 1, [](Chaos& c) -> long long { return SetConnectionAutoClose(c.OneOf({0, 1})); }},
    {"SetConnectionBlockLimit", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetConnectionBlockLimit(c.Int()); }},
    // HTTP, to ports on this machine where nothing listens.
    {"StartHttpGet", kCount, 0, 1,
     [](Chaos& c) -> long long { const char* u = c.Url(); const char* p = c.Chance(50) ? c.NoteText(nullptr, "null") : c.Path(); const long long r = StartHttpGet(u, p); if (r >= 0) c.transfers.push_back(static_cast<int>(r)); return r; }},
    {"StartHttpPost", kCount, 0, 1,
     [](Chaos& c) -> long long {
         int n;
         const char* u = c.Url();
         // The bytes lie in vectors that nothing changes after PrepareFiles, so the pointer stays
         // good after the call has returned.
         const void* d = c.Bytes(&n);
         const long long r = StartHttpPost(u, d, n, c.NoteText(nullptr, "null"));
         // Transfer numbers may start at 0, unlike handles, so Keep with its test for r > 0 can't
         // be used.
         if (r >= 0) c.transfers.push_back(static_cast<int>(r));
         return r;
     }},
    {"StartHttpHead", kCount, 0, 1,
     [](Chaos& c) -> long long { const long long r = StartHttpHead(c.Url()); if (r >= 0) c.transfers.push_back(static_cast<int>(r)); return r; }},
    {"GetHttpTransferState", kCount, 0, 1,
     [](Chaos& c) -> long long {
         int d, n, l;
         const int t = c.Transfer();
         const int r = GetHttpTransferState(t, c.MaybeNull(&d), c.MaybeNull(&n), c.MaybeNull(&l));
         // The kind of this row would accept any number from -1 up; this narrows it to -1 and the
         // states from HTTP_RUNNING to HTTP_FAILED, and turns the rest into the -2 that fails the
         // run.
         return r == -1 || (r >= HTTP_RUNNING && r <= HTTP_FAILED) ? r : -2;
     }},
    {"GetHttpBody", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { const void* d; int n; const int t = c.Transfer(); return GetHttpBody(t, c.MaybeNull(&d), c.MaybeNull(&n)); }},
    {"CancelHttpTransfer", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return CancelHttpTransfer(c.Transfer()); }},
    {"EndHttpTransfer", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return EndHttpTransfer(c.Transfer()); }},
    {"SetHttpProxy", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { const char* h = c.Host(); return SetHttpProxy(h, c.Int()); }},
    {"SetHttpFollowRedirects", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetHttpFollowRedirects(c.OneOf({0, 1})); }},
    {"GetHttpLocation", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { int n; const int t = c.Transfer(); char* b = c.Out(&n); return GetHttpLocation(t, b, n); }},
    {"SetHttpMemoryLimit", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetHttpMemoryLimit(c.Int()); }},
    // The rest.
    {"SetRestoreCallback", kAlwaysZero, 0, 1,
     [](Chaos& c) -> long long { return c.Chance(50) ? SetRestoreCallback(RestoreHook, &c.restores) : SetRestoreCallback(nullptr, nullptr); }},
    {"CreateFontHandleEx", kHandle, 0, 2,
     [](Chaos& c) -> long long {
         const char* f = c.Chance(50) ? c.NoteText(nullptr, "null") : c.Text();
         const int size = c.OneOf({-1, 12, 24}), thick = c.OneOf({-1, 4}), type = c.OneOf({0, 1, 2, 3});
         const int cs = c.OneOf({-1, 0, 1, 2}), edge = c.OneOf({-1, 0, 1, 16});
         const long long r = CreateFontHandleEx(f, size, thick, type, cs, edge, c.OneOf({-1, 0, 1}));
         // These handles share the pool with those of CreateFontHandle, so every font call is
         // tried on both.
         c.Keep(c.fonts, r);
         return r;
     }},
    {"SetOnScreenLog", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetOnScreenLog(c.OneOf({0, 1})); }},
    {"PrintOnScreen", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { const char* t = c.Text(); return c.Chance(10) ? PrintOnScreen(nullptr) : PrintOnScreen("%s %d", t ? t : "", c.Int()); }},
    {"DrawGraphCornersF", kZeroOrFail, kRefusesDeadHandle, 2,
     [](Chaos& c) -> long long {
         float p[8];
         // Unlike DrawGraphCorners, the corners may be NaN, infinite or too large for an int.
         for (float& v : p) v = c.RealF();
         const int g = c.Graph();
         return DrawGraphCornersF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], g, c.OneOf({0, 1}));
     }},
    {"ResolveHost", kAny, kQuietFail, 1,
     [](Chaos& c) -> long long {
         int n;
         const char* h = c.Host();
         char* b = c.Out(&n);
         const int r = ResolveHost(h, b, n);
         // -2 is an accepted answer of this call, but KindHolds takes nothing below -1, so it is
         // passed on as -1, which kQuietFail allows without an error line. A result outside -2 to
         // 0, such as 5, becomes -3 and fails the run.
         return r >= -2 && r <= 0 ? (r == -2 ? -1 : r) : -3;
     }},
    {"SetConnectTimeout", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetConnectTimeout(c.OneOf({1, 100, 2000, QV_CONNECT_TIMEOUT_MAX})); }},
    {"LoadMovieGraph", kHandle, 0, 1,
     [](Chaos& c) -> long long { const char* p = c.Path(); const long long r = LoadMovieGraph(p, c.OneOf({QV_MOVIE_SCREEN_FORMAT})); c.Keep(c.graphs, r); return r; }},
    {"DrawCircle", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long { const int x = c.Coord(), y = c.Coord(), r = c.Coord(); const unsigned col = c.Colour(); return DrawCircle(x, y, r, col, c.OneOf({0, 1})); }},
    {"DrawOval", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long {
         const int x = c.Coord(), y = c.Coord(), rx = c.Coord(), ry = c.Coord();
         const unsigned col = c.Colour();
         return DrawOval(x, y, rx, ry, col, c.OneOf({0, 1}));
     }},
    {"DrawTriangle", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long {
         int p[6];
         for (int& v : p) v = c.Coord();
         const unsigned col = c.Colour();
         return DrawTriangle(p[0], p[1], p[2], p[3], p[4], p[5], col, c.OneOf({0, 1}));
     }},
    {"DrawBox", kZeroOrFail, 0, 2,
     [](Chaos& c) -> long long {
         const int a = c.Coord(), b = c.Coord(), d = c.Coord(), e = c.Coord();
         const unsigned col = c.Colour();
         return DrawBox(a, b, d, e, col, c.OneOf({0, 1}));
     }},
    {"SetBackgroundColour", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long { const int r = c.Int(), g = c.Int(); return SetBackgroundColour(r, g, c.Int()); }},
    {"SetTargetFrameRate", kZeroOrFail, 0, 1, [](Chaos& c) -> long long { return SetTargetFrameRate(c.OneOf({0, 30, 60, 1000})); }},
    {"GetLastFrameDuration", kCount, 0, 1, [](Chaos&) -> long long { return GetLastFrameDuration(); }},
    {"WaitMs", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         int ms = c.OneOf({0, 1, 2, -1});
         // An extreme such as 65535 would sleep for over a minute; it becomes 2. Negative values
         // are passed on unchanged.
         if (ms > 2) ms = 2;
         return WaitMs(ms);
     }},
    {"PauseMusicFile", kZeroOrFail, 0, 1, [](Chaos&) -> long long { return PauseMusicFile(); }},
    {"ResumeMusicFile", kZeroOrFail, 0, 1, [](Chaos&) -> long long { return ResumeMusicFile(); }},
    {"GetSaveFolder", kCount, 0, 1,
     [](Chaos& c) -> long long {
         int n;
         const char* app = c.Chance(50) ? c.NoteText("chaos", "chaos") : c.Text();
         char* b = c.Out(&n);
         return GetSaveFolder(app, b, n);
     }},
    {"SaveFileAtomic", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         int n;
         // Half of the writes go to a file of their own; the others may replace one of the files
         // that the loading calls read.
         const char* p = c.Chance(50) ? c.NoteText("save.sav", "save.sav") : c.Path();
         const void* d = c.Bytes(&n);
         return SaveFileAtomic(p, d, n);
     }},
    {"LoadFileToMemory", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         int n;
         void* p = LoadFileToMemory(c.Path(), c.MaybeNull(&n));
         // The pointer is held until FreeLoadedFile draws it or a recheck of all pools forgets it.
         if (p) c.loaded.push_back(p);
         // The pointer is reduced to 0 or -1 so that the usual checks fit, including the one for
         // an error line that names the call.
         return p ? 0 : -1;
     }},
    {"FreeLoadedFile", kZeroOrFail, 0, 1,
     [](Chaos& c) -> long long {
         // 0 to 4 mean a loaded file, 5 and 6 one freed before, 7 and 8 a pointer the engine never
         // gave out, 9 null. An empty list passes its share on: with nothing loaded, a 3 takes a
         // freed pointer, or the foreign one if there is none.
         const int r = c.Below(10);
         void* p;
         if (r < 5 && !c.loaded.empty()) {
             const int i = c.Below(static_cast<int>(c.loaded.size()));
             p = c.loaded[i];
             // Taken out of the list before the call, so the same pointer isn't offered as a
             // loaded one again.
             c.loaded.erase(c.loaded.begin() + i);
             c.freedLoaded.push_back(p);
             // Only a label is noted, since an address differs from run to run and would make two
             // reports of the same calls look different.
             c.NoteText("", "loaded");
         } else if (r < 7 && !c.freedLoaded.empty()) {
             p = c.freedLoaded[c.Below(static_cast<int>(c.freedLoaded.size()))];
             c.NoteText("", "freed");
         } else if (r < 9) {
             // 160 bytes into a buffer aligned to 16, so the pointer is aligned like one from an
             // allocator, and code that looks for a header just before it still reads memory of
             // the driver.
             p = c.buffer + 160;
             c.NoteText("", "foreign");
         } else {
             p = nullptr;
             c.NoteText("", "null");
         }
         const int result = FreeLoadedFile(p);
         // null is 0; a pointer freed before (or at EngineEnd) or never given is -1.
         if (!p) return result == 0 ? 0 : -2;
         // From 5 up, a pointer that isn't null is a freed or a foreign one, and only -1 is right
         // for it. A 0 would mean the engine had accepted it, so that is turned into -2.
         if (r >= 5) return result == -1 ? -1 : -2;
         return result;
     }},
};

constexpr int kCallCount = static_cast<int>(std::size(kCalls));

// Gives an empty vector when the file can't be opened, which the callers have to allow for. The
// stream buffer iterators copy raw bytes and skip no white space.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncating matters when a file of the same name is already there: a longer one would
    // otherwise leave its tail behind the new bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores x with its lowest byte first, the order both BMP and WAV use: 436 is 0x1B4 and becomes B4
// 01 00 00. The vector must already reach to at + 4.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A 24-bit 8 x 8 BMP.
std::vector<uint8_t> SmallBmp() {
    // 14 bytes of file header, 40 of info header and 192 of pixels make 246. A row is 8 * 3 = 24
    // bytes, already a multiple of 4, so the padding BMP asks for isn't needed. Fields not set
    // below stay 0, which for the compression field means none.
    std::vector<uint8_t> b(54 + 8 * 8 * 3, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    // Where the pixels start, right behind the two headers; the 40 on the next line is the size of
    // the info header.
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, 8);
    Put32(b, 22, 8);
    // One colour plane, as the format demands, and then 24 bits per pixel.
    b[26] = 1;
    b[28] = 24;
    // A fixed pattern, so the picture isn't one flat colour and is the same in every run.
    for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37);
    return b;
}

// A mono 16-bit WAV of 200 frames.
std::vector<uint8_t> SmallWav() {
    // A header of 44 bytes and 200 frames of one 16-bit sample, which is 400 bytes.
    std::vector<uint8_t> w(44 + 400, 0);
    memcpy(&w[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 444 - 8 = 436.
    Put32(w, 4, 36 + 400);
    memcpy(&w[8], "WAVEfmt ", 8);
    Put32(w, 16, 16);
    // Format 1 is plain PCM, and the next line sets one channel.
    w[20] = 1;
    w[22] = 1;
    Put32(w, 24, 22050);
    // Bytes per second, which must agree with the other fields: 22050 frames of 2 bytes are 44100.
    // The two lines after it give the bytes per frame and the bits per sample.
    Put32(w, 28, 44100);
    w[32] = 2;
    w[34] = 16;
    memcpy(&w[36], "data", 4);
    Put32(w, 40, 400);
    for (size_t i = 44; i < w.size(); ++i) w[i] = static_cast<uint8_t>(i * 13);
    return w;
}

// Builds the test data in memory and writes it to the current directory, replacing files of the
// same names. It has to run before the first call is drawn, since Text, Url and Bytes depend on
// what it fills in.
void PrepareFiles(Chaos& c) {
    c.image = SmallBmp();
    c.wave = SmallWav();
    c.junk.resize(300);
    // Looks irregular but is the same in every run: the first bytes are 7, 158 and 53.
    for (size_t i = 0; i < c.junk.size(); ++i) c.junk[i] = static_cast<uint8_t>(i * 151 + 7);
    if (!c.opt.fontFile.empty()) c.font = ReadAll(c.opt.fontFile);
    // Without a usable font file the junk takes its place, so font.ttf exists in any case and
    // Bytes has something to point at.
    if (c.font.empty()) c.font = c.junk;
    WriteAll("img.bmp", c.image);
    // Cut in the middle of the pixels: the header still promises 246 bytes, but only 16 of the 192
    // pixel bytes are there.
    WriteAll("bad.bmp", std::vector<uint8_t>(c.image.begin(), c.image.begin() + 70));
    WriteAll("junk.png", c.junk);
    WriteAll("snd.wav", c.wave);
    // Holds the whole header and 6 of the 400 sample bytes it announces.
    WriteAll("bad.wav", std::vector<uint8_t>(c.wave.begin(), c.wave.begin() + 50));
    WriteAll("font.ttf", c.font);
    // The limit keeps the end iterator inside the vector when the font is shorter than 400 bytes,
    // as the 300 bytes of junk are.
    WriteAll("bad.ttf", std::vector<uint8_t>(c.font.begin(), c.font.begin() + std::min<size_t>(c.font.size(), 400)));
    WriteAll("data.bin", c.junk);
    // Junk under an archive's name; the path damaged/member.txt asks for something inside it.
    WriteAll("damaged.QVA", c.junk);
    WriteAll("rec.qvr", c.junk);
    WriteAll("movie.avi", c.junk);
    // Without a clip this file isn't written, and its path then counts among the missing ones
    // unless it was there before.
    if (!c.opt.movieClip.empty()) WriteAll("clip.mp4", ReadAll(c.opt.movieClip));

    // Keep exactly six short strings here, because Text prints the entries below index 6 in full
    // and labels the others "<long>".
    c.strings = {"", "a", "Hello, world", "\x82\xA0\x82\xA2\x82\xA4 sjis", "\xE3\x81\x82 utf-8",
                 "line\nbreak\n\n"};
    std::string bytes;
    // Starts at 1, since a zero byte would end the string early for every call that takes a C
    // string.
    for (int i = 1; i < 256; ++i) bytes += static_cast<char>(i);
    c.strings.push_back(bytes + "\x81");  // ends in half a character
    // Has to stay the last but one entry, where Url looks for it.
    c.strings.push_back("http://127.0.0.1:1/" + std::string(65536, 'a'));
    c.strings.push_back(std::string(65536, 'W'));
}

// Says whether a result is allowed for its kind. No kind accepts anything below -1, and the
// lambdas that check more than the kind can rely on this: they return -2 or -3 to report a broken
// rule.
bool KindHolds(Kind k, long long r) {
    switch (k) {
        case kZeroOrFail: return r == 0 || r == -1;
        case kHandle: return r > 0 || r == -1;
        case kFlag: return r == 0 || r == 1 || r == -1;
        case kCount: return r >= -1;
        case kAny: return r >= -1;
        case kAlwaysZero: return r == 0;
    }
    return false;
}

const char* KindText(Kind k) {
    // Indexed by the Kind itself, so the texts must stand in the order of the enum and grow along
    // with it.
    static const char* const kTexts[] = {"0 or -1", "a handle or -1", "0, 1 or -1", "a count or -1",
                                         "its documented values", "0"};
    return kTexts[k];
}

// The engine's blocks left over once it has ended (before any start the
// driver measures what lives without an engine).
int LiveBlocks() {
    // Read through this one function so that the baseline and the later checks count the same
    // thing.
    return g_mem.count;
}

}  // namespace

// The names in table order.
std::vector<std::string> ChaosCallNames() {
    std::vector<std::string> names;
    for (const Call& c : kCalls) names.push_back(c.name);
    return names;
}

// Makes up to options.calls random calls and stops at the first broken rule, leaving the reason in
// failure and the last calls in recent. An empty failure means that every check passed. The
// engine's state belongs to the whole process, so it is reset before the calls and ended after
// them.
ChaosResult RunChaos(ChaosSource& source, const ChaosOptions& options) {
    ChaosResult out;
    Chaos c(source, options);
    c.tracing = true;  // the arguments go into the report of a failure
    PrepareFiles(c);

    int totalWeight = 0;
    // The sum has to cover the whole table, because the pick below relies on it to stay inside.
    for (const Call& call : kCalls) totalWeight += call.weight;

    // A known start: settings a previous run may have changed.
    EngineEnd();
    // From here to the baseline, everything is set while no engine runs, so EngineInit starts from
    // the same settings each time.
    SetLogCallback(nullptr, nullptr);
    SetLogToStderr(0);
    SetLogFilePath(nullptr);
    SetTextEncoding(QV_TEXT_SJIS);
    SetScreenMode(640, 480, 16);
    SetTargetFrameRate(0);
    // Counted with the engine ended, so that blocks which exist without one aren't taken for
    // leaks. Later counts fail only when they are higher than this.
    const int baseBlocks = LiveBlocks();
    ChangeWindowMode(1);
    SetHardwareRender(options.hardware ? 1 : 0);
    // The result isn't looked at: the calls are held to the same rules with or without a running
    // engine, and EngineInit can be picked again later.
    EngineInit();

    std::vector<int> used(kCallCount, 0);
    std::vector<std::string> recent;
    // Must run at most once, as it appends to out.recent. Each use in the loop is followed by a
    // break, and the one after the loop asks whether failure is still empty.
    auto fail = [&](const std::string& why) {
        out.failure = why;
        for (const std::string& r : recent) out.recent += r + "\n";
    };
    // The source is asked only between calls, so a call may draw on after the numbers have run
    // out, and Next must still return something then.
    for (int n = 0; n < options.calls && !source.Exhausted(); ++n) {
        // Walks the table and takes off each weight until the rest falls inside a row. The first
        // weights are 3, 2 and 1: a pick of 4 leaves 1 after EngineInit, which is below 2, so it
        // lands on EngineEnd. A pick below totalWeight can't run off the end.
        int pick = c.Below(totalWeight), i = 0;
        while (pick >= kCalls[i].weight) pick -= kCalls[i++].weight;
        const Call& call = kCalls[i];
        c.args.clear();
        c.deadArg = false;
        const char* before = GetLastErrorText();
        // Copied, because after the call the pointer may show a different text; it is used only in
        // the message about a missing error line.
        const std::string lastError = before ? before : "";
        // Printed before the call, so that the last line still names the culprit if the call
        // crashes or never returns.
        if (options.trace) fprintf(stderr, "chaos %d: %s\n", n, call.name);
        // The limit is on the processor time the call takes: a loaded
        // machine stretches the wall time of every call alike. A call that
        // waits instead of working gets ten times as long on the clock.
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadSeconds();
        // Drawing the arguments happens inside make as well, so its small cost is part of the
        // measured time.
        const long long r = call.make(c);
        const double seconds = ThreadSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++used[i];
        out.calls = n + 1;
        // Gives a line such as "12: MakeGraph(8, 64, 1, ) = 5".
        std::string made = std::to_string(n) + ": " + call.name + "(" + c.args + ") = " + std::to_string(r);
        if (options.trace) fprintf(stderr, "  %s\n", made.c_str());
        recent.push_back(made);
        // Keeps the last 12 calls, the failing one at the end, because a failure often depends on
        // what came just before it.
        if (recent.size() > 12) recent.erase(recent.begin());

        // With slowSeconds at 0.5, a call may use 0.5 s of this thread's processor time and last 5
        // s on the clock. Work the engine does on other threads shows only in the second figure.
        if (seconds > options.slowSeconds || wall > 10 * options.slowSeconds) {
            fail(std::string(call.name) + " took " + std::to_string(seconds) + " s of processor time, " +
                 std::to_string(wall) + " s in all");
            break;
        }
        // Checked before the rules below, which take it that -1 is the only way to refuse.
        if (!KindHolds(call.kind, r)) {
            fail(std::string(call.name) + " gave " + std::to_string(r) + ", not " + KindText(call.kind));
            break;
        }
        // Here 0 counts as a failure too, even where the kind allows it: a call that does nothing
        // for a dead handle must still say so.
        if ((call.flags & kRefusesDeadHandle) && c.deadArg && r != -1) {
            fail(std::string(call.name) + " took a handle that names nothing and gave " + std::to_string(r));
            break;
        }
        if (r == -1 && !(call.flags & kQuietFail)) {
            const char* text = GetLastErrorText();
            // The colon belongs to the comparison: without it, a line from DrawTextWithFont would
            // also pass as one from DrawText.
            const std::string named = std::string(call.name) + ":";
            if (!text || strncmp(text, named.c_str(), named.size()) != 0) {
                fail(std::string(call.name) + " gave -1 without a line naming it (last error: \"" +
                     (text ? text : "(null)") + "\", before: \"" + lastError + "\")");
                break;
            }
        }
        // Checked after every EngineEnd, whatever it returned, so a leak is reported near the
        // calls that caused it and not only at the end of the run.
        if (strcmp(call.name, "EngineEnd") == 0 && LiveBlocks() > baseBlocks) {
            fail("EngineEnd left " + std::to_string(LiveBlocks() - baseBlocks) + " engine blocks");
            break;
        }
        // RecheckAll covers graphs and fonts too and leaves recheck at 2, so the next line doesn't
        // probe them a second time.
        if (c.recheck == 2) c.RecheckAll();
        if (c.recheck == 1) c.RecheckGraphsAndFonts();
        c.recheck = 0;
    }
    // Also reached after a failure, so that the next run doesn't start with this one's engine. The
    // leak check that follows is skipped then, which keeps the first reason in the report.
    EngineEnd();
    if (out.failure.empty() && LiveBlocks() > baseBlocks)
        fail("the final EngineEnd left " + std::to_string(LiveBlocks() - baseBlocks) + " engine blocks");
    // The callback may still point at logLines in c, which is gone once this function returns.
    SetLogCallback(nullptr, nullptr);
    // The comparison adds 1 for each row that was picked at least once.
    for (int u : used) out.distinctCalls += u > 0;
    return out;
}
