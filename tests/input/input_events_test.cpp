// Input beside the held state: taps shorter than a frame, edges, the event
// queue, text input, and recording and playing back a run's input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "input/input_local.h"
#include "platform/input.h"
#include "platform/system.h"
#include "platform/window.h"
#include "qv.h"
#include "support/engine_env.h"

namespace {

class InputEvents : public EngineEnv {
  protected:
    void SetUp() override {
        EngineEnv::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(EngineInit(), 0);
        for (int i = 0; i < 3; ++i) ProcessMessage();
        QvInputEvent e;
        while (GetInputEvent(&e) == 1) {
        }
    }
    void TearDown() override {
        SetTextEncoding(QV_TEXT_SJIS);
        EngineEnd();
        PadTestDetachAll();
        EngineEnv::TearDown();
    }
    // The next millisecond, so the key table may be read again.
    static void Tick() { SysClockAdvance(1); }

    static std::vector<QvInputEvent> Events() {
        std::vector<QvInputEvent> all;
        QvInputEvent e;
        while (GetInputEvent(&e) == 1) all.push_back(e);
        return all;
    }
};

}  // namespace

// A key, a mouse button: down and up between two polls. The poll after reads
// the press as held and both edges; the one after that reads nothing.
TEST_F(InputEvents, ATapWithinOneFrameIsSeenOnceAndOnlyOnce) {
    WinTestInjectKey(KEY_SPACE, 1);
    WinTestInjectKey(KEY_SPACE, 0);
    WinTestInjectMouse(30, 40, kWinMouseLeft);
    WinTestInjectMouse(31, 41, 0);
    ProcessMessage();
    Tick();
    EXPECT_EQ(CheckKeyDown(KEY_SPACE), 1);
    char keys[256];
    ASSERT_EQ(GetKeyboardState(keys), 0);
    EXPECT_EQ(keys[KEY_SPACE], 1);
    EXPECT_EQ(CheckKeyPressed(KEY_SPACE), 1);
    EXPECT_EQ(CheckKeyReleased(KEY_SPACE), 1);
    EXPECT_EQ(CheckKeyPressed(KEY_ESCAPE), 0);
    EXPECT_EQ(GetMouseButtons(), MOUSE_LEFT);
    EXPECT_EQ(CheckMouseButtonPressed(MOUSE_LEFT), 1);
    EXPECT_EQ(CheckMouseButtonReleased(MOUSE_LEFT), 1);
    EXPECT_EQ(CheckMouseButtonPressed(MOUSE_RIGHT), 0);

    const auto events = Events();
    const int want[][3] = {{QV_EVENT_KEY_DOWN, KEY_SPACE, 1}, {QV_EVENT_KEY_UP, KEY_SPACE, 0},
                           {QV_EVENT_MOUSE_MOVE, 0, 0},       {QV_EVENT_MOUSE_DOWN, MOUSE_LEFT, 1},
                           {QV_EVENT_MOUSE_MOVE, 0, 0},       {QV_EVENT_MOUSE_UP, MOUSE_LEFT, 0}};
    ASSERT_EQ(events.size(), std::size(want));
    long long last = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, want[i][0]) << i;
        EXPECT_EQ(events[i].code, want[i][1]) << i;
        EXPECT_EQ(events[i].down, want[i][2]) << i;
        EXPECT_GE(events[i].timeUs, last) << i;
        last = events[i].timeUs;
    }
    EXPECT_EQ(events[5].x, 31);
    EXPECT_EQ(events[5].y, 41);

    ProcessMessage();
    Tick();
    EXPECT_EQ(CheckKeyDown(KEY_SPACE), 0);
    EXPECT_EQ(CheckKeyPressed(KEY_SPACE), 0);
    EXPECT_EQ(CheckKeyReleased(KEY_SPACE), 0);
    EXPECT_EQ(GetMouseButtons(), 0);
    EXPECT_EQ(CheckMouseButtonReleased(MOUSE_LEFT), 0);
    EXPECT_EQ(GetInputEvent(nullptr), -1);
    QvInputEvent e;
    EXPECT_EQ(GetInputEvent(&e), 0);
}

// A key held over several frames: pressed once, held throughout, released
// once; the keyboard's own repeats are events but no new press.
TEST_F(InputEvents, HeldKeysGiveOneEdgeEachWay) {
    WinTestInjectKey(KEY_A, 1);
    ProcessMessage();
    EXPECT_EQ(CheckKeyPressed(KEY_A), 1);
    for (int i = 0; i < 3; ++i) {
        WinInputEvent repeat{};
        repeat.kind = kWinInKeyDown;
        repeat.a = KEY_A;
        repeat.c = 1;
        WinPushInputEvent(repeat);
        ProcessMessage();
        Tick();
        EXPECT_EQ(CheckKeyDown(KEY_A), 1);
        EXPECT_EQ(CheckKeyPressed(KEY_A), 0);
        EXPECT_EQ(CheckKeyReleased(KEY_A), 0);
    }
    WinTestInjectKey(KEY_A, 0);
    ProcessMessage();
    Tick();
    EXPECT_EQ(CheckKeyDown(KEY_A), 0);
    EXPECT_EQ(CheckKeyReleased(KEY_A), 1);
    const auto events = Events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].repeat, 0);
    EXPECT_EQ(events[1].repeat, 1);
    EXPECT_EQ(events[4].type, QV_EVENT_KEY_UP);
}

// The queue keeps the newest 1024 events and counts the ones it dropped.
TEST_F(InputEvents, AFullQueueDropsTheOldestAndCountsThem) {
    const int before = GetInputEventsDropped();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            WinTestInjectKey(KEY_Z, 1);
            WinTestInjectKey(KEY_Z, 0);
        }
        ProcessMessage();
    }
    EXPECT_EQ(GetInputEventsDropped() - before, 1200 - 1024);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1024u);
    // 176 dropped, an even number: the oldest kept is a press.
    EXPECT_EQ(events.front().type, QV_EVENT_KEY_DOWN);
    EXPECT_EQ(events.back().type, QV_EVENT_KEY_UP);
}

// A joypad button pressed and let go between two polls reads as held at the
// next one, gives an edge and two events.
TEST_F(InputEvents, JoypadButtonTapsAreLatched) {
    // A pad attached now is found when input starts again.
    ASSERT_GE(PadTestAttachVirtual(2, 8, 0), 0);
    InputEnd();
    ASSERT_EQ(GetJoypadCount(), 1);
    ProcessMessage();
    Events();
    QvJoypadState pad;
    ASSERT_EQ(PadTestSetVirtual(g_input.joypads[0].device, -1, 0, 5, 1), 0);
    ASSERT_EQ(GetJoypadState(1, &pad), 0);  // the pad is read: SDL reports the press
    ASSERT_EQ(PadTestSetVirtual(g_input.joypads[0].device, 0, 32767, 5, 0), 0);
    ProcessMessage();
    EXPECT_EQ(CheckJoypadButtonPressed(1, 5), 1);
    EXPECT_EQ(CheckJoypadButtonPressed(1, 4), 0);
    ASSERT_EQ(GetJoypadState(1, &pad), 0);
    EXPECT_EQ(pad.buttons[5], 0x80);
    bool down = false, up = false, axis = false;
    for (const QvInputEvent& e : Events()) {
        down |= e.type == QV_EVENT_JOYPAD_DOWN && e.pad == 1 && e.code == 5;
        up |= e.type == QV_EVENT_JOYPAD_UP && e.pad == 1 && e.code == 5;
        axis |= e.type == QV_EVENT_JOYPAD_AXIS && e.pad == 1 && e.code == 0 && e.x == 1000;
    }
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
    EXPECT_TRUE(axis);
    ProcessMessage();
    EXPECT_EQ(CheckJoypadButtonPressed(1, 5), 0);
    ASSERT_EQ(GetJoypadState(1, &pad), 0);
    EXPECT_EQ(pad.buttons[5], 0);
}

// Typed text, backspace and the composition, in both encodings.
TEST_F(InputEvents, TextInputCollectsTypedTextInTheProgramsEncoding) {
    // Nothing collects before text input starts.
    WinTestInjectText("x");
    ProcessMessage();
    EXPECT_EQ(GetInputChar(), 0);

    const struct {
        int encoding;
        const char* text;         // "Café", "日本" and "ñ" typed, one character erased
        const char* composition;  // "にほん", cursor after two characters
        int cursor;
    } cases[] = {
        {QV_TEXT_UTF8, "Caf\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC",
         "\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93", 6},
        {QV_TEXT_SJIS, "Caf?\x93\xFA\x96\x7B", "\x82\xC9\x82\xD9\x82\xF1", 4},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetTextEncoding(c.encoding), 0);
        ASSERT_EQ(StartTextInput(), 0);
        WinTestInjectText("Caf\xC3\xA9");
        WinTestInjectText("\xE6\x97\xA5\xE6\x9C\xAC\xC3\xB1");
        WinTestInjectKey(KEY_BACK, 1);
        WinTestInjectKey(KEY_BACK, 0);
        WinTestInjectComposition("\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93", 2);
        ProcessMessage();
        char buf[64];
        EXPECT_EQ(GetTextInput(buf, sizeof buf), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
        // The character buffer has every byte typed, then the backspace.
        std::string chars;
        for (int ch; (ch = GetInputChar()) != 0;) chars += static_cast<char>(ch);
        ASSERT_FALSE(chars.empty());
        EXPECT_EQ(chars.back(), QV_CTRL_BACKSPACE);
        int cursor = -1;
        EXPECT_EQ(GetTextComposition(buf, sizeof buf, &cursor),
                  static_cast<int>(strlen(c.composition)));
        EXPECT_STREQ(buf, c.composition);
        EXPECT_EQ(cursor, c.cursor);
        // A small buffer cuts between characters, never inside one.
        EXPECT_EQ(GetTextInput(buf, 6), c.encoding == QV_TEXT_UTF8 ? 5 : 4);
        ASSERT_EQ(StopTextInput(), 0);
    }
    // The queue has the text events in the encoding of the time they are taken.
    bool sawText = false;
    for (const QvInputEvent& e : Events())
        if (e.type == QV_EVENT_TEXT && !strcmp(e.text, "Caf?")) sawText = true;
    EXPECT_TRUE(sawText);
}

// ------------------------------------------------------------ record and replay

namespace {

// What the program saw in one frame.
struct Seen {
    int result, space, pressed, released, buttons;
    int x, y, wheel;
    int tick1, tick2;
    long long us;
    std::string events, text;
};

bool operator==(const Seen& a, const Seen& b) {
    return a.result == b.result && a.space == b.space && a.pressed == b.pressed &&
           a.released == b.released && a.buttons == b.buttons && a.x == b.x && a.y == b.y &&
           a.wheel == b.wheel && a.tick1 == b.tick1 && a.tick2 == b.tick2 && a.us == b.us &&
           a.events == b.events && a.text == b.text;
}

// Live input for frame i: taps, holds, the pointer, the wheel and text.
void Feed(int i) {
    if (i % 3 == 0) {
        WinTestInjectKey(KEY_SPACE, 1);
        WinTestInjectKey(KEY_SPACE, 0);
    }
    if (i == 4) WinTestInjectKey(KEY_LEFT, 1);
    if (i == 7) WinTestInjectKey(KEY_LEFT, 0);
    WinTestInjectMouse(10 * i, 5 * i, i % 2 ? kWinMouseLeft : 0);
    if (i == 5) WinTestInjectWheel(240);
    if (i == 6) WinTestInjectText("\xC3\xA9t\xC3\xA9");
    SysClockAdvance(static_cast<uint32_t>(3 + i % 5));
}

std::string Describe(const Seen& s) {
    char head[200];
    snprintf(head, sizeof head, "r%d keys%d p%d r%d b%d (%d,%d) w%d t%d,%d us%lld ", s.result,
             s.space, s.pressed, s.released, s.buttons, s.x, s.y, s.wheel, s.tick1, s.tick2, s.us);
    return head + s.events + " [" + s.text + "]";
}

Seen Frame() {
    Seen s{};
    s.result = ProcessMessage();
    s.tick1 = GetTickCountMs(0);
    SysClockAdvance(1);
    s.tick2 = GetTickCountMs(0);
    s.us = GetMicrosecondCount();
    s.space = CheckKeyDown(KEY_SPACE) | CheckKeyDown(KEY_LEFT) << 1;
    s.pressed = CheckKeyPressed(KEY_SPACE);
    s.released = CheckKeyReleased(KEY_LEFT);
    s.buttons = GetMouseButtons() | CheckMouseButtonPressed(MOUSE_LEFT) << 4;
    GetMousePoint(&s.x, &s.y);
    s.wheel = GetMouseWheelDelta();
    QvInputEvent e;
    while (GetInputEvent(&e) == 1)
        s.events += std::to_string(e.type) + ":" + std::to_string(e.code) + ":" +
                    std::to_string(e.x) + ":" + std::to_string(e.timeUs) + ":" + e.text + ",";
    char buf[64];
    GetTextInput(buf, sizeof buf);
    s.text = buf;
    return s;
}

}  // namespace

TEST_F(InputEvents, APlaybackGivesTheProgramWhatTheRecordingSaw) {
    const std::string path = dir.File("run.qvi");
    ASSERT_EQ(StartInputRecording(path.c_str()), 0);
    EXPECT_EQ(StartInputRecording(path.c_str()), -1);  // one at a time
    EXPECT_EQ(StartInputPlayback(path.c_str()), -1);
    const int seed = GetRandomNumber(1000000);
    StartTextInput();
    std::vector<Seen> recorded;
    for (int i = 0; i < 12; ++i) {
        Feed(i);
        recorded.push_back(Frame());
    }
    ASSERT_EQ(StopInputRecording(), 0);
    StopTextInput();

    ASSERT_EQ(StartInputPlayback(path.c_str()), 0);
    EXPECT_EQ(CheckInputPlayback(), 1);
    EXPECT_EQ(GetRandomNumber(1000000), seed);
    StartTextInput();
    for (int i = 0; i < 12; ++i) {
        // Live input is ignored, the clock runs differently.
        WinTestInjectKey(KEY_ESCAPE, i % 2);
        WinTestInjectMouse(1, 1, kWinMouseRight);
        SysClockAdvance(50);
        const Seen s = Frame();
        EXPECT_TRUE(s == recorded[i])
            << "frame " << i << ": " << Describe(s) << " / " << Describe(recorded[i]);
    }
    EXPECT_EQ(CheckInputPlayback(), 1);
    ProcessMessage();  // past the last frame: playback ends, live input returns
    EXPECT_EQ(CheckInputPlayback(), 0);
    EXPECT_EQ(StopInputPlayback(), -1);
    WinTestInjectKey(KEY_ESCAPE, 0);
}

// Cut or changed recordings: the header refuses, a damaged frame ends the
// playback before it; nothing is read out of bounds and nothing is kept.
TEST_F(InputEvents, DamagedRecordingsAreRefusedOrStopCleanly) {
    const std::string path = dir.File("run.qvi");
    ASSERT_EQ(StartInputRecording(path.c_str()), 0);
    for (int i = 0; i < 8; ++i) {
        Feed(i);
        Frame();
    }
    ASSERT_EQ(StopInputRecording(), 0);
    const std::string good = ReadFileBytes(path);
    ASSERT_GT(good.size(), 40u);
    int complete = 0;
    const int frames =
        InputRecordingCheck(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &complete);
    EXPECT_EQ(frames, 9);  // the frame before the first poll, and one per poll
    EXPECT_EQ(complete, 1);

    const int blocks = g_mem.count;
    std::vector<std::string> damaged;
    for (size_t cut : {size_t{0}, size_t{7}, size_t{23}, size_t{24}, size_t{30}, good.size() - 4,
                       good.size() - 1})
        damaged.push_back(good.substr(0, cut));
    for (size_t at = 0; at < good.size(); at += 7) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        damaged.push_back(flipped);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string name = dir.Write("bad.qvi", damaged[i]);
        const int r = StartInputPlayback(name.c_str());
        if (r == 0) {
            // Plays what is sound, then stops by itself.
            int polls = 0;
            while (CheckInputPlayback() && polls < 50) {
                Frame();
                ++polls;
            }
            EXPECT_EQ(CheckInputPlayback(), 0) << i;
            EXPECT_LE(polls, 9) << i;
        } else {
            EXPECT_EQ(r, -1) << i;
        }
        EXPECT_EQ(g_mem.count, blocks) << i;
    }
}
