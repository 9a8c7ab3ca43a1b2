// Input beside the held state: the poll of each frame takes every key, mouse,
// joypad, text and focus event the platform kept, turns them into edges,
// latches (a press shorter than a frame still reads as held for one frame),
// the program's event queue and the text-input buffers.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/text.h"
#include "core/timer.h"
#include "input/input_local.h"
#include "platform/charset.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

bool BitOf(const uint8_t* bits, int i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}

void SetBit(uint8_t* bits, int i) {
    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1 << (i & 7)));
}

// The control codes the character buffer gets for keys, while text input is on.
struct ControlKey {
    uint8_t scan;
    uint8_t code;
};
constexpr ControlKey kControlKeys[] = {
    {0x0E, 0x08},  // Backspace
    {0x0F, 0x09},  // Tab
    {0x1C, 0x0D},  // Enter
    {0x9C, 0x0D},  // keypad Enter
    {0x01, 0x1B},  // Escape
    {0xD3, 0x7F},  // Delete
    {0xCB, 0x1D},  // Left
    {0xCD, 0x1C},  // Right
    {0xC8, 0x1E},  // Up
    {0xD0, 0x1F},  // Down
    {0xC7, 0x1A},  // Home
    {0xCF, 0x19},  // End
};

void PushChar(uint8_t c) {
    TextInputState& t = g_input.textInput;
    if (t.charCount >= kCharBufferSize) return;  // full: the newest is lost, the oldest kept
    t.chars[(t.charHead + t.charCount) % kCharBufferSize] = static_cast<char>(c);
    ++t.charCount;
}

// Pushes a whole character or nothing.
void PushChars(const char* bytes, int n) {
    if (g_input.textInput.charCount + n > kCharBufferSize) return;
    for (int i = 0; i < n; ++i) PushChar(static_cast<uint8_t>(bytes[i]));
}

void RemoveLastUtf8Char(TextInputState& t) {
    int n = t.textLength;
    while (n > 0 && (static_cast<uint8_t>(t.text[n - 1]) & 0xC0) == 0x80) --n;
    t.textLength = n > 0 ? n - 1 : 0;
    t.text[t.textLength] = '\0';
}

void TypeText(const char* utf8) {
    TextInputState& t = g_input.textInput;
    t.composition[0] = '\0';
    t.compositionCursor = 0;
    const int n = static_cast<int>(strnlen(utf8, kWinInputTextSize));
    // Whole characters only: a text that does not fit is cut where one ends.
    int take = n;
    if (t.textLength + take > kTextInputSize - 1) {
        take = kTextInputSize - 1 - t.textLength;
        while (take > 0 && (static_cast<uint8_t>(utf8[take]) & 0xC0) == 0x80) --take;
    }
    memcpy(t.text + t.textLength, utf8, static_cast<size_t>(take));
    t.textLength += take;
    t.text[t.textLength] = '\0';
    char converted[kWinInputTextSize * 2];
    const int m = InputTextFromUtf8(utf8, n, converted, sizeof converted);
    // Character by character, so a full buffer cuts between characters.
    for (int i = 0; i < m;) {
        int len = TextCharLength(reinterpret_cast<const unsigned char*>(converted + i),
                                 static_cast<size_t>(m - i));
        if (len < 1) len = 1;
        PushChars(converted + i, len);
        i += len;
    }
}

int PadNumberOfInstance(int instanceId) {
    for (int i = 0; i < g_input.joypadCount; ++i)
        if (g_input.joypads[i].device && PadInstanceId(g_input.joypads[i].device) == instanceId)
            return i + 1;
    return 0;
}

int64_t MicrosecondsOf(int64_t perfCount) {
    if (g_timer.perfCounterInUse && g_timer.perfFrequency > 0)
        return static_cast<int64_t>(static_cast<long double>(perfCount) /
                                    static_cast<long double>(g_timer.perfFrequency) * 1000000.0L);
    return GetMicroseconds(0);
}

void Enqueue(const InputEvent& e) {
    InputState& s = g_input;
    if (s.queueCount == kInputQueueCapacity) {
        s.queueHead = (s.queueHead + 1) % kInputQueueCapacity;
        --s.queueCount;
        ++s.queueDropped;
    }
    s.queue[(s.queueHead + s.queueCount) % kInputQueueCapacity] = e;
    ++s.queueCount;
}

}  // namespace

int NormalizeInputEvent(const WinInputEvent& raw, ReplayEvent* out) {
    *out = ReplayEvent{};
    out->kind = raw.kind;
    out->a = raw.a;
    out->b = raw.b;
    out->c = raw.c;
    out->timeUs = MicrosecondsOf(raw.perfCount);
    memcpy(out->text, raw.text, sizeof out->text);
    out->text[sizeof out->text - 1] = '\0';
    if (raw.kind == kWinInPadDown || raw.kind == kWinInPadUp || raw.kind == kWinInPadAxis) {
        out->a = PadNumberOfInstance(raw.a);
        if (!out->a) return 0;  // a pad the engine did not open
    }
    return 1;
}

void ApplyInputEvent(const ReplayEvent& r, InputFrame* f) {
    InputState& s = g_input;
    TextInputState& t = s.textInput;
    InputEvent e{};
    e.timeUs = r.timeUs;
    switch (r.kind) {
        case kWinInKeyDown:
        case kWinInKeyUp: {
            if (r.a <= 0 || r.a > 255) return;
            const bool down = r.kind == kWinInKeyDown;
            if (down && !r.c) SetBit(f->keyDown, r.a);
            if (!down) SetBit(f->keyUp, r.a);
            e.type = down ? kInputKeyDown : kInputKeyUp;
            e.code = r.a;
            e.down = down ? 1 : 0;
            e.repeat = down && r.c ? 1 : 0;
            if (down && t.active) {
                if (r.a == 0x0E) RemoveLastUtf8Char(t);
                for (const ControlKey& k : kControlKeys)
                    if (k.scan == r.a) PushChar(k.code);
            }
            break;
        }
        case kWinInMouseDown:
        case kWinInMouseUp: {
            const int bit = r.c & (kWinMouseLeft | kWinMouseRight | kWinMouseMiddle);
            if (!bit) return;
            const bool down = r.kind == kWinInMouseDown;
            if (down) {
                f->mouseDown |= bit;
                s.mouseHeld |= bit;
            } else {
                f->mouseUp |= bit;
                s.mouseHeld &= ~bit;
            }
            s.mouseX = r.a;
            s.mouseY = r.b;
            e.type = down ? kInputMouseDown : kInputMouseUp;
            e.code = bit;
            e.down = down ? 1 : 0;
            e.x = r.a;
            e.y = r.b;
            break;
        }
        case kWinInMouseMove:
            s.mouseX = r.a;
            s.mouseY = r.b;
            e.type = kInputMouseMove;
            e.x = r.a;
            e.y = r.b;
            break;
        case kWinInWheel:
            s.wheelX += r.a;
            s.wheelY += r.b;
            e.type = kInputWheel;
            e.x = r.a;
            e.y = r.b;
            break;
        case kWinInPadDown:
        case kWinInPadUp:
            if (r.a < 1 || r.a > kMaxJoypads || r.b < 0 || r.b > 31) return;
            if (r.kind == kWinInPadDown) f->padDown[r.a - 1] |= 1u << r.b;
            e.type = r.kind == kWinInPadDown ? kInputPadDown : kInputPadUp;
            e.pad = r.a;
            e.code = r.b;
            e.down = r.kind == kWinInPadDown ? 1 : 0;
            break;
        case kWinInPadAxis: {
            if (r.a < 1 || r.a > kMaxJoypads) return;
            int v = static_cast<int>(static_cast<int64_t>(r.c) * 1000 / 32767);
            v = v < -1000 ? -1000 : v > 1000 ? 1000 : v;
            e.type = kInputPadAxis;
            e.pad = r.a;
            e.code = r.b;
            e.x = v;
            break;
        }
        case kWinInText:
            if (!r.text[0]) return;
            if (t.active) TypeText(r.text);
            e.type = kInputText;
            memcpy(e.text, r.text, sizeof e.text);
            break;
        case kWinInEditing:
            if (t.active) {
                snprintf(t.composition, sizeof t.composition, "%s", r.text);
                t.compositionCursor = r.a < 0 ? 0 : r.a;
            }
            return;
        case kWinInFocus:
            e.type = kInputFocus;
            e.down = r.a ? 1 : 0;
            break;
        default:
            return;
    }
    Enqueue(e);
}

void ApplyKeyLatches() {
    InputState& s = g_input;
    for (int k = 0; k < 256; ++k) {
        s.keyState[k] = s.deviceKeys[k];
        if (BitOf(s.frame.keyDown, k)) s.keyState[k] |= 0x80;
    }
}

int InputPoll(int result) {
    InputState& s = g_input;
    if (!s.object) {
        // Nothing reads input yet: what the platform kept is stale by the
        // time it does.
        WinInputEvent raw;
        while (WinTakeInputEvent(&raw)) {
        }
        return result;
    }
    InputFrame f{};
    result = ReplayPollBegin(result);
    if (InputPlaybackActive()) {
        WinInputEvent raw;
        while (WinTakeInputEvent(&raw)) {
        }
        ReplayEvent r;
        while (ReplayNextEvent(&r)) ApplyInputEvent(r, &f);
        ReplayDeviceKeys(s.deviceKeys);
    } else {
        WinInputEvent raw;
        ReplayEvent r;
        while (WinTakeInputEvent(&raw)) {
            if (!NormalizeInputEvent(raw, &r)) continue;
            ReplayRecordEvent(r);
            ApplyInputEvent(r, &f);
        }
        RefreshKeyTable(1);
        ReplayRecordDeviceKeys(s.deviceKeys);
    }
    s.frame = f;
    ApplyKeyLatches();
    ReplayPollEnd();
    return result;
}

int CheckKeyPressedInternal(int key) {
    return BitOf(g_input.frame.keyDown, key) ? 1 : 0;
}

int CheckKeyReleasedInternal(int key) {
    return BitOf(g_input.frame.keyUp, key) ? 1 : 0;
}

int CheckMouseButtonEdge(int bit, int down) {
    return ((down ? g_input.frame.mouseDown : g_input.frame.mouseUp) & bit) ? 1 : 0;
}

int CheckJoypadButtonPressedInternal(int pad, int button) {
    if (pad < 1 || pad > kMaxJoypads || button < 0 || button > 31) return 0;
    return (g_input.frame.padDown[pad - 1] >> button) & 1;
}

int TakeInputEvent(InputEvent* out) {
    InputState& s = g_input;
    if (s.queueCount == 0) return 0;
    *out = s.queue[s.queueHead];
    s.queueHead = (s.queueHead + 1) % kInputQueueCapacity;
    --s.queueCount;
    return 1;
}

int InputEventsDropped() {
    return g_input.queueDropped;
}

int StartTextInputInternal() {
    TextInputState& t = g_input.textInput;
    t = TextInputState{};
    t.active = 1;
    WinStartTextInput();
    return 0;
}

void ClearTextInputBuffer() {
    TextInputState& t = g_input.textInput;
    const int active = t.active;
    t = TextInputState{};
    t.active = active;
}

int StopTextInputInternal() {
    TextInputState& t = g_input.textInput;
    t.active = 0;
    t.composition[0] = '\0';
    t.compositionCursor = 0;
    WinStopTextInput();
    return 0;
}

int GetInputCharInternal() {
    TextInputState& t = g_input.textInput;
    if (t.charCount == 0) return 0;
    const uint8_t c = static_cast<uint8_t>(t.chars[t.charHead]);
    t.charHead = (t.charHead + 1) % kCharBufferSize;
    --t.charCount;
    return c;
}

int GetTextInputInternal(char* out, int size) {
    const TextInputState& t = g_input.textInput;
    return InputTextFromUtf8(t.text, t.textLength, out, size);
}

int GetTextCompositionInternal(char* out, int size, int* cursor) {
    const TextInputState& t = g_input.textInput;
    const int n = static_cast<int>(strnlen(t.composition, sizeof t.composition));
    const int written = InputTextFromUtf8(t.composition, n, out, size);
    if (cursor) {
        // The cursor counts characters; the program wants bytes of its text.
        int at = 0;
        uint32_t cp;
        for (int chars = 0; at < n && chars < t.compositionCursor; ++chars)
            at += Utf8Decode(reinterpret_cast<const uint8_t*>(t.composition + at),
                             static_cast<size_t>(n - at), &cp);
        char head[kCompositionSize * 2];
        *cursor = InputTextFromUtf8(t.composition, at, head, sizeof head);
        if (*cursor > written) *cursor = written;
    }
    return written;
}

int InputTextFromUtf8(const char* utf8, int length, char* out, int size) {
    if (size <= 0) return 0;
    const bool toUtf8 = TextIsUtf8();
    int w = 0;
    for (int i = 0; i < length;) {
        uint32_t cp;
        int len = Utf8Decode(reinterpret_cast<const uint8_t*>(utf8 + i),
                             static_cast<size_t>(length - i), &cp);
        if (len <= 0) break;  // a NUL ends the text
        char piece[8];
        int n;
        if (toUtf8) {
            n = Utf8Encode(cp, piece);  // a broken sequence becomes U+FFFD
        } else if (cp < 0x80) {
            piece[0] = static_cast<char>(cp);
            n = 1;
        } else {
            char one[8] = {};
            Utf8Encode(cp, one);
            n = CharsetFromUtf8(kCodePageShiftJis, one, piece, sizeof piece);
            if (n <= 0) {
                piece[0] = '?';  // no such character in Shift-JIS
                n = 1;
            }
        }
        if (w + n > size - 1) break;
        memcpy(out + w, piece, static_cast<size_t>(n));
        w += n;
        i += len;
    }
    out[w] = '\0';
    return w;
}
