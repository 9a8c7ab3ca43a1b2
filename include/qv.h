/// @file qv.h
/// The QV library's public calls. Every call takes the engine-wide call lock,
/// so any thread may make it; results are 0, -1 or a handle.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// Lets the compiler check a printf-style call's arguments against its
/// format (GCC and clang; nothing elsewhere).
#if defined(__GNUC__) || defined(__clang__)
#define QV_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(printf, formatIndex, firstArg)))
#else
#define QV_PRINTF_FORMAT(formatIndex, firstArg)
#endif

/// @defgroup engine Start and end
/// @{

/// Brings the engine up: log, window, input, sound and display. 0, or -1
/// when start-up failed (everything started is shut down again; also for a
/// window larger than the desktop) or the engine already runs.
int EngineInit(void);
/// Shuts the engine down; the log ends with the blocks still allocated.
int EngineEnd(void);
/// Log switch: 1 (the default) writes the application log, "AppLog.txt" in
/// the folder current at EngineInit (emptied at each start), 0 does not.
int SetLogOutputFlag(int flag);
/// Languages of the log.
enum {
    QV_LOG_JA = 0,  ///< the engine's own Japanese texts (the default)
    QV_LOG_EN = 1   ///< English
};
/// The log's language, now and for every later line. In Japanese with the
/// Shift-JIS text encoding the file keeps CR LF line ends; in English, or
/// with SetTextEncoding(QV_TEXT_UTF8), lines end in LF, and the log is
/// written in the text encoding. 0, or -1 for another value.
int SetLogLanguage(int language);
/// The log file's path (relative to the current folder now), used from now
/// on and by later starts; null or "" goes back to "AppLog.txt" in the start
/// folder. The file is made empty at once: 0, or -1 when it cannot be made.
int SetLogFilePath(const char* path);
/// 1 copies every log line to stderr (as UTF-8), 0 (the default) does not.
/// A refused call's line goes to stderr before EngineInit in any case, unless
/// the log is switched off. 0, or -1 for another value.
int SetLogToStderr(int flag);
/// Receives each log line as it is written: the text without time stamp or
/// line end, in the text encoding. It runs on the thread that logs, under
/// the call lock, and must not call the engine.
typedef void (*QvLogCallback)(const char* line, void* user);
/// Sets the log callback (null removes it); user is passed back. Always 0.
int SetLogCallback(QvLogCallback callback, void* user);
/// The line of the last call this thread made that was refused or failed
/// ("DrawGraphAt: 12345 is not a graph handle"), in the log's language and
/// the text encoding; "" before any. Valid until this thread's next call.
const char* GetLastErrorText(void);
/// 1 (the default): EngineInit fails while another copy of the same program
/// (the same executable) runs; other programs never count. 0: the copies run
/// side by side. 0, or -1 for another value.
int SetDoubleStartCheck(int flag);

/// Pumps the window's messages and services the engine once; call it every
/// frame from the thread that called EngineInit. 0, or -1 once the window
/// was closed, and -1 before EngineInit or after EngineEnd.
int ProcessMessage(void);

/// @}

/// @defgroup window Window and screen
/// @{

/// 1 windowed, 0 full screen; the engine starts full screen unless this is
/// called with 1 before EngineInit (before it, only the mode is recorded).
/// After EngineInit it deletes every graph, makes every font handle invalid
/// and resets the blend mode and the bright. 0, or -1 when the display mode
/// change failed.
int ChangeWindowMode(int windowed);
/// The window's title (in the text encoding; null or "" for none), now or
/// when the window opens. Always 0.
int SetMainWindowCaption(const char* text);
/// 1 shows the mouse cursor over the window, 0 hides it.
int SetCursorVisibleFlag(int flag);
/// 1 lets the user drag the window's frame: the picture is scaled and keeps
/// the screen's shape. Always 0.
int SetWindowResizable(int flag);
/// 1 lets Alt+Enter (and the maximise button) switch between window and full
/// screen. Always 0.
int SetAltEnterSwitch(int flag);
/// 1 keeps the program running while its window is inactive (0: drawing and
/// key calls wait until it is active again). Always 0.
int SetRunWhileInactive(int flag);
/// 1 (the default): the close button closes the window and ProcessMessage
/// returns -1. 0: the press is only noted for CheckCloseRequested. Always 0.
int SetCloseButtonQuits(int flag);
/// 1 once after the close button was pressed with SetCloseButtonQuits(0), else 0.
int CheckCloseRequested(void);
/// The window's icon from an image file (now, or when the window opens).
/// 0, or -1.
int SetWindowIcon(const char* path);
/// Before EngineInit: the game screen's size and colour depth (16 or 32).
/// 0, or -1 for other values or after EngineInit.
int SetScreenMode(int width, int height, int colorDepth);
/// 1 draws graphs with the 3D device where one can be made, 0 in software.
/// Before EngineInit it records the choice; afterwards it deletes every graph,
/// makes every font handle invalid and remakes the screens (call it from the
/// EngineInit thread). 0, or -1 when the device could not be made (drawing
/// goes on in software).
int SetHardwareRender(int flag);
/// Writes the back screen, as the next present would show it, to a .png or
/// .bmp file (by the name's extension). 0, or -1.
int SaveScreenshot(const char* path);
/// The display's refresh period: one vertical-blank interval in whole
/// milliseconds (16 at 60 Hz), measured when the screen mode is set, or -1
/// when it could not be measured. It is not how long the program's frames
/// take: GetLastFrameDuration gives that.
int GetFrameTime(void);

/// 1 (the default from EngineInit): PresentScreen waits for the display's
/// vertical blank, a 60 Hz raster; 0 presents at once. SetTargetFrameRate
/// paces with either. Always 0.
int SetVSyncWaitFlag(int flag);
/// The game screen's size (640 x 480 until another is set); either pointer
/// may be null.
int GetScreenSize(int* width, int* height);

/// @}

/// @defgroup input Keyboard, joypads and mouse
/// @{

/// 1 while the key with the scan code key (PC set 1, a KEY_* code) is held,
/// else 0.
int CheckKeyDown(int key);
/// Key codes for CheckKeyDown and GetKeyboardState.
enum {
    KEY_ESCAPE = 0x01, KEY_1 = 0x02, KEY_2 = 0x03, KEY_3 = 0x04, KEY_4 = 0x05, KEY_5 = 0x06,
    KEY_6 = 0x07, KEY_7 = 0x08, KEY_8 = 0x09, KEY_9 = 0x0A, KEY_0 = 0x0B, KEY_MINUS = 0x0C,
    KEY_EQUALS = 0x0D, KEY_BACK = 0x0E, KEY_TAB = 0x0F, KEY_Q = 0x10, KEY_W = 0x11, KEY_E = 0x12,
    KEY_R = 0x13, KEY_T = 0x14, KEY_Y = 0x15, KEY_U = 0x16, KEY_I = 0x17, KEY_O = 0x18,
    KEY_P = 0x19, KEY_LBRACKET = 0x1A, KEY_RBRACKET = 0x1B, KEY_RETURN = 0x1C,
    KEY_LCONTROL = 0x1D, KEY_A = 0x1E, KEY_S = 0x1F, KEY_D = 0x20, KEY_F = 0x21, KEY_G = 0x22,
    KEY_H = 0x23, KEY_J = 0x24, KEY_K = 0x25, KEY_L = 0x26, KEY_SEMICOLON = 0x27,
    KEY_APOSTROPHE = 0x28, KEY_GRAVE = 0x29, KEY_LSHIFT = 0x2A, KEY_BACKSLASH = 0x2B,
    KEY_Z = 0x2C, KEY_X = 0x2D, KEY_C = 0x2E, KEY_V = 0x2F, KEY_B = 0x30, KEY_N = 0x31,
    KEY_M = 0x32, KEY_COMMA = 0x33, KEY_PERIOD = 0x34, KEY_SLASH = 0x35, KEY_RSHIFT = 0x36,
    KEY_MULTIPLY = 0x37, KEY_LALT = 0x38, KEY_SPACE = 0x39, KEY_CAPITAL = 0x3A, KEY_F1 = 0x3B,
    KEY_F2 = 0x3C, KEY_F3 = 0x3D, KEY_F4 = 0x3E, KEY_F5 = 0x3F, KEY_F6 = 0x40, KEY_F7 = 0x41,
    KEY_F8 = 0x42, KEY_F9 = 0x43, KEY_F10 = 0x44, KEY_NUMLOCK = 0x45, KEY_SCROLL = 0x46,
    KEY_NUMPAD7 = 0x47, KEY_NUMPAD8 = 0x48, KEY_NUMPAD9 = 0x49, KEY_SUBTRACT = 0x4A,
    KEY_NUMPAD4 = 0x4B, KEY_NUMPAD5 = 0x4C, KEY_NUMPAD6 = 0x4D, KEY_ADD = 0x4E,
    KEY_NUMPAD1 = 0x4F, KEY_NUMPAD2 = 0x50, KEY_NUMPAD3 = 0x51, KEY_NUMPAD0 = 0x52,
    KEY_DECIMAL = 0x53, KEY_F11 = 0x57, KEY_F12 = 0x58, KEY_NUMPADENTER = 0x9C,
    KEY_RCONTROL = 0x9D, KEY_DIVIDE = 0xB5, KEY_RALT = 0xB8, KEY_PAUSE = 0xC5, KEY_HOME = 0xC7,
    KEY_UP = 0xC8, KEY_PGUP = 0xC9, KEY_LEFT = 0xCB, KEY_RIGHT = 0xCD, KEY_END = 0xCF,
    KEY_DOWN = 0xD0, KEY_PGDN = 0xD1, KEY_INSERT = 0xD2, KEY_DELETE = 0xD3
};
/// Every key at once: keys[code] becomes 1 while held, else 0 (keys holds
/// 256 chars). 0, or -1 for a null pointer.
int GetKeyboardState(char* keys);

/// Joypads are numbered from 1; the state layout of one pad.
typedef struct QvJoypadState {
    int axes[6];  ///< X, Y, Z, Rx, Ry, Rz: -1000..1000
    int sliders[2];  ///< -1000..1000
    unsigned int hats[4];  ///< hundredths of a degree clockwise from up; 0xFFFFFFFF centred
    unsigned char buttons[32];  ///< 0x80 while held, else 0
} QvJoypadState;
/// Joypads attached (0..8).
int GetJoypadCount(void);
/// Reads pad 1..GetJoypadCount(). 0, or -1 for another number or a null state.
int GetJoypadState(int pad, QvJoypadState* state);
/// Vibrates a pad at power 0..1000 for timeMs milliseconds (negative: until
/// StopJoypadVibration). 0 (also for a pad that cannot vibrate), or -1.
int StartJoypadVibration(int pad, int power, int timeMs);
/// Stops a pad's vibration. 0, or -1 for a bad pad number.
int StopJoypadVibration(int pad);

/// Mouse buttons of GetMouseButtons.
enum { MOUSE_LEFT = 1, MOUSE_RIGHT = 2, MOUSE_MIDDLE = 4 };
/// The pointer's last place over the window, in screen pixels; either
/// pointer may be null (not both). 0, or -1.
int GetMousePoint(int* x, int* y);
/// MOUSE_* bits of the buttons held.
int GetMouseButtons(void);
/// Wheel notches turned since the last call: positive away from the user.
int GetMouseWheelDelta(void);

/// A press never goes unseen: a key, mouse button or joypad button that went
/// down since the previous ProcessMessage reads as held until the next one,
/// even when it was let go in between; the calls below give the edges.
/// 1 when the key went down (auto-repeat aside) since the previous
/// ProcessMessage, else 0; -1 for a key outside 0..255.
int CheckKeyPressed(int key);
/// 1 when the key went up since the previous ProcessMessage, else 0; -1 for
/// a key outside 0..255.
int CheckKeyReleased(int key);
/// 1 when the button (one MOUSE_* bit) went down since the previous
/// ProcessMessage, else 0; -1 for another value.
int CheckMouseButtonPressed(int button);
/// 1 when the button (one MOUSE_* bit) went up since the previous
/// ProcessMessage, else 0; -1 for another value.
int CheckMouseButtonReleased(int button);
/// 1 when button 0..31 of pad 1..GetJoypadCount() went down since the
/// previous ProcessMessage, else 0; -1 for a bad pad or button.
int CheckJoypadButtonPressed(int pad, int button);

/// Kinds of input event.
enum {
    QV_EVENT_KEY_DOWN = 1,  ///< code = key (KEY_*), repeat = 1 when repeated by the keyboard
    QV_EVENT_KEY_UP,        ///< code = key
    QV_EVENT_MOUSE_DOWN,    ///< code = MOUSE_* button, x, y = pointer in screen pixels
    QV_EVENT_MOUSE_UP,      ///< as QV_EVENT_MOUSE_DOWN
    QV_EVENT_MOUSE_MOVE,    ///< x, y = pointer in screen pixels
    QV_EVENT_MOUSE_WHEEL,   ///< x = notches to the right, y = notches away from the user
    QV_EVENT_JOYPAD_DOWN,   ///< pad, code = button 0..31
    QV_EVENT_JOYPAD_UP,     ///< pad, code = button
    QV_EVENT_JOYPAD_AXIS,   ///< pad, code = axis, x = value -1000..1000
    QV_EVENT_TEXT,          ///< text = characters typed (while text input is on)
    QV_EVENT_FOCUS          ///< down = 1 when the window gained the focus, 0 when it lost it
};
/// One input event.
typedef struct QvInputEvent {
    int type;          ///< QV_EVENT_*
    int code;          ///< key, MOUSE_* button, joypad button or axis
    int down;          ///< 1 pressed / focus gained, 0 released / lost
    int repeat;        ///< key down: 1 when repeated by the keyboard
    int pad;           ///< joypad events: the pad, 1..GetJoypadCount()
    int x;             ///< see the kinds: the pointer's x, wheel notches across, an axis value
    int y;             ///< see the kinds: the pointer's y, wheel notches away from the user
    long long timeUs;  ///< when it happened, on the clock of GetMicrosecondCount
    char text[32];     ///< QV_EVENT_TEXT: NUL-terminated, in the text encoding
} QvInputEvent;
/// Takes the oldest input event: 1 and *out filled, 0 when none waits, -1
/// for a null out. ProcessMessage queues what arrived; the queue holds 1024
/// and drops the oldest when full.
int GetInputEvent(QvInputEvent* out);
/// Events the queue dropped because the program did not take them in time.
int GetInputEventsDropped(void);

/// Control codes GetInputChar gives for keys while text input is on.
enum {
    QV_CTRL_BACKSPACE = 0x08, QV_CTRL_TAB = 0x09, QV_CTRL_ENTER = 0x0D, QV_CTRL_ESCAPE = 0x1B,
    QV_CTRL_DELETE = 0x7F, QV_CTRL_LEFT = 0x1D, QV_CTRL_RIGHT = 0x1C, QV_CTRL_UP = 0x1E,
    QV_CTRL_DOWN = 0x1F, QV_CTRL_HOME = 0x1A, QV_CTRL_END = 0x19
};
/// Starts text input: the input method comes on, typed text and the control
/// codes collect from the next ProcessMessage on, and the text so far is
/// emptied. Always 0.
int StartTextInput(void);
/// Stops text input; what was typed stays readable. Always 0.
int StopTextInput(void);
/// The next byte typed (a character's bytes come one by one, in the text
/// encoding) or a QV_CTRL_* code; 0 when none waits.
int GetInputChar(void);
/// Everything typed since StartTextInput with backspace applied, in the text
/// encoding, cut at a character boundary to fit size - 1 bytes: the length
/// written, or -1 for a null buf or size < 1.
int GetTextInput(char* buf, int size);
/// The input method's text not yet committed, as GetTextInput; *cursor (may
/// be null) gets the cursor as a byte offset into buf. The length, or -1.
int GetTextComposition(char* buf, int size, int* cursor);
/// Where the text being typed is on the screen (screen pixels), so the
/// input method puts its window beside it. 0, or -1 for a negative size.
int SetTextInputRect(int x, int y, int w, int h);

/// Record and replay: a recording keeps, for every ProcessMessage, the keys,
/// mouse, joypads, text and focus events, the result, the clock values the
/// program read (GetTickCountMs, GetMicrosecondCount) and the seed of
/// GetRandomNumber, so that playing it back repeats the run exactly.
/// While recording or playing back, the keys change only at ProcessMessage
/// and the joypads are read once per ProcessMessage.
/// Starts recording into the file path (before or after EngineInit). 0, or
/// -1 when it cannot be written or a recording or playback runs.
int StartInputRecording(const char* path);
/// Ends the recording and closes its file. 0, or -1 when none runs or the
/// file could not be written.
int StopInputRecording(void);
/// Plays the recording back from the next ProcessMessage on (before or after
/// EngineInit); live input is ignored meanwhile. A recording that is cut or
/// damaged plays up to its last sound frame, then stops with a log line.
/// 0, or -1 for a file that is not a recording, or when one already runs.
int StartInputPlayback(const char* path);
/// Stops playback; live input comes back. 0, or -1 when none runs.
int StopInputPlayback(void);
/// 1 while a recording is being played back, 0 once it ended or stopped.
int CheckInputPlayback(void);

/// @}

/// @defgroup graphs Graphs and drawing
/// @{

/// Draw targets: the screen that is shown, and the one frames are drawn into.
#define SCREEN_BACK (-2)   ///< the screen frames are drawn into, shown by PresentScreen
#define SCREEN_FRONT (-4)  ///< the screen that is shown

/// Loads an image file (BMP, JPEG, PNG, TGA, DDS, ...) as a graph; a file
/// "name_a.ext" beside "name.ext" gives its alpha channel. The alpha channel
/// (PNG or TGA alpha, or that file) is used only by draws with the
/// transparency flag 1. A handle, or -1.
int LoadGraphFromFile(const char* path);
/// Cuts an image file into `total` cells of cellWidth x cellHeight, row by
/// row, `across` to a row and at most `down` rows, and writes their handles
/// to handles[]. 0, or -1 (no cell is left then).
int LoadDividedGraphFromFile(const char* path, int total, int across, int down, int cellWidth,
                             int cellHeight, int* handles);
/// An empty graph of width x height that can be drawn into (SetTargetScreen)
/// and drawn; alpha 1 gives it an alpha channel. A handle, or -1.
int MakeGraph(int width, int height, int alpha);
/// Deletes a graph; 0, or -1 for a bad handle.
int DeleteGraph(int graph);
/// Deletes every graph. Always 0.
int DeleteAllGraphs(void);
/// A graph's size (SCREEN_BACK and SCREEN_FRONT give the screen's); either
/// pointer may be null (not both). 0, or -1.
int GetGraphSize(int graph, int* width, int* height);
/// Loads an image file held in memory (size bytes) as a graph: a handle, or -1.
int LoadGraphFromMemory(const void* data, int size);
/// Loads an image with its alpha channel taken from the red channel of a
/// second image of the same size: a handle, or -1.
int LoadGraphWithAlphaFile(const char* path, const char* alphaPath);
/// Loads an image as a blend graph (for SetDrawBlendGraph), keeping its 256
/// grey levels: a handle, or -1.
int LoadBlendGraph(const char* path);
/// The colour left out by transparent draws of graphs made from now on
/// (black at start). Always 0.
int SetTransparentColor(int red, int green, int blue);
/// SCREEN_BACK, SCREEN_FRONT or a graph handle; the draw area becomes the
/// whole target. 0, or -1 (the old target stays).
int SetTargetScreen(int screen);
/// Fills the draw target with the background colour (SetBackgroundColour;
/// black unless set).
int ClearTargetScreen(void);
/// Draws a whole graph with its top-left corner at (x, y); transparent 1
/// leaves out pixels of the transparent colour and blends by the graph's
/// alpha channel, 0 draws every pixel opaque. 0, or -1.
int DrawGraphAt(int x, int y, int graph, int transparent);
/// Draws the width x height rectangle at (srcX, srcY) of a graph at
/// (destX, destY); turn 1 mirrors it left to right. 0, or -1.
int DrawGraphRegion(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
                    int transparent, int turn);
/// Shows the back screen in the window. 0, or -1 without a display.
int PresentScreen(void);

/// Blend modes of SetDrawBlendMode.
enum {
    BLEND_NONE = 0,  ///< copy (param: unused)
    BLEND_ALPHA = 1,  ///< mix with the target by param / 255
    BLEND_ADD = 2,  ///< add param / 255 of the graph
    BLEND_SUB = 3,  ///< subtract param / 255 of the graph
    BLEND_MUL = 4  ///< multiply by the graph
};
/// How later draws mix with the target: a BLEND_* mode and its parameter
/// 0..255 (clamped). 0, or -1 for an unknown mode.
int SetDrawBlendMode(int mode, int param);
/// Multiplies the colours of later draws by red, green, blue / 255 (each
/// 0..255, clamped; 255, 255, 255 draws unchanged). Always 0.
int SetDrawBright(int red, int green, int blue);
/// Weights later draws by a blend graph's grey levels (graph -1: none):
/// ratio 0..255 moves the threshold, range 0..255 softens it. 0, or -1.
int SetDrawBlendGraph(int graph, int ratio, int range);
/// 0 nearest (the default), 1 linear filtering of scaled and rotated draws
/// in hardware mode. 0, or -1 for another mode.
int SetDrawFilterMode(int mode);
/// The rectangle (x1, y1) - (x2, y2), right and bottom excluded, that draws
/// are clipped to; it is cut to the target. 0, or -1 before EngineInit.
int SetDrawArea(int x1, int y1, int x2, int y2);
/// The draw area now in force; any pointer may be null. 0.
int GetDrawArea(int* x1, int* y1, int* x2, int* y2);
/// Draws a whole graph stretched to the rectangle (x1, y1) - (x2, y2); a
/// rectangle given right to left or bottom to top mirrors it. 0, or -1.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
/// Draws a graph mirrored left to right at (x, y). 0, or -1.
int DrawGraphMirrored(int x, int y, int graph, int transparent);
/// Draws a graph onto the four corners top-left, top-right, bottom-right,
/// bottom-left (any shape: two triangles). 0, or -1.
int DrawGraphCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                     int transparent);
/// Draws the srcW x srcH rectangle at (srcX, srcY) of a graph stretched to
/// (x1, y1) - (x2, y2). 0, or -1.
int DrawGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW,
                             int srcH, int graph, int transparent);
/// Draws a graph centred on (x, y), scaled by scale and turned by angle
/// (radians, clockwise). 0, or -1.
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent);
/// A filled box (x1, y1) - (x2, y2), right and bottom excluded, in colour
/// 0xRRGGBB with the blend mode and bright. 0, or -1.
int DrawFilledBox(int x1, int y1, int x2, int y2, unsigned int colour);
/// A one-pixel line from (x1, y1) to (x2, y2), both ends drawn. 0, or -1.
int DrawLine(int x1, int y1, int x2, int y2, unsigned int colour);
/// One pixel. 0, or -1.
int DrawPixel(int x, int y, unsigned int colour);
/// Copies the target's rectangle (x1, y1) - (x2, y2) into a graph made by
/// MakeGraph (its top-left corner). 0, or -1.
int CaptureToGraph(int x1, int y1, int x2, int y2, int graph);

/// @}

/// @defgroup files Files and archives
/// Reading files. A path may name a member of an archive ("dir.QVA" packs
/// the folder "dir"); archive members and plain files read the same way.
/// @{

/// Opens a file for reading: a handle, or -1.
int OpenDataFile(const char* path);
/// Reads up to size bytes: the number read (0 at the end), or -1.
int ReadDataFile(int handle, void* buffer, int size);
/// Moves the read position: origin 0 from the start, 1 from the position,
/// 2 from the end. 0, or -1.
int SeekDataFile(int handle, long long offset, int origin);
/// The read position, or -1.
long long TellDataFile(int handle);
/// 1 once a read met the end, 0 before, -1 for a bad handle.
int CheckDataFileEnd(int handle);
/// Closes a file of OpenDataFile. 0, or -1 for a bad handle.
int CloseDataFile(int handle);
/// 1: a plain file wins over an archive member of the same path (0, the
/// default: archives first). Always 0.
int SetFilesBeforeArchives(int flag);
/// 0 reads plain files only, 1 (the default) archives too. 0, or -1 while
/// files are open.
int SetUseArchives(int flag);
/// The archives' extension without the dot ("QVA" by default). 0, or -1.
int SetArchiveExtensionName(const char* extension);
/// The key string archives were packed with; null goes back to the built-in
/// key. 0, or -1 when too long.
int SetArchiveKey(const char* key);
/// @}

/// @defgroup text Text
/// Text. Every string of the public calls (text drawn and measured, font
/// families, captions, paths, URLs) and the log file are in the text
/// encoding: Shift-JIS by default (a lead byte 0x81-0x9F or 0xE0-0xFC starts
/// a two-byte character), or UTF-8 after SetTextEncoding(QV_TEXT_UTF8), where
/// bytes that are no character draw as U+FFFD. Characters the font lacks are
/// drawn from another installed font that has them. Colours are 0xRRGGBB.
/// @{

#define QV_TEXT_SJIS 0  ///< Shift-JIS (code page 932), the default
#define QV_TEXT_UTF8 1  ///< UTF-8

/// The encoding of every string from now on, QV_TEXT_SJIS or QV_TEXT_UTF8,
/// before or after EngineInit. 0, or -1 for another value.
int SetTextEncoding(int encoding);
/// The text encoding in force: QV_TEXT_SJIS or QV_TEXT_UTF8.
int GetTextEncoding(void);

enum {
    FONT_NORMAL = 0,  ///< two-level glyphs
    FONT_EDGE = 1,  ///< with a one-pixel outline in the edge colour
    FONT_ANTIALIAS = 2,  ///< smoothed glyphs (17 levels)
    FONT_ANTIALIAS_EDGE = 3  ///< smoothed, with a smoothed outline
};
/// A font of the family (a font loaded by LoadFontFile or LoadFontFromMemory,
/// else an installed one; null or "": the default face; a family not found
/// is replaced by the nearest font and the log names it) at size pixels (-1:
/// 16) and thickness 0..10 (-1: 6; 4 regular, 7 bold) drawn as type: a font
/// handle, or -1 (also for a file path given as the family).
int CreateFontHandle(const char* family, int size, int thickness, int type);
/// Deletes a font made by CreateFontHandle. 0, or -1 for a bad handle.
int DeleteFontHandle(int font);
/// Draws text with its top-left corner at (x, y) on the draw target with a
/// font handle, the outline (edge types) in edgeColour. 0, or -1.
int DrawTextWithFont(int x, int y, const char* text, unsigned int colour, unsigned int edgeColour,
                     int font);
/// Draws text with the default font. 0, or -1.
int DrawText(int x, int y, const char* text, unsigned int colour);
/// Width in pixels of text drawn with a font handle, or -1.
int GetTextWidthWithFont(const char* text, int font);
/// Width in pixels of text drawn with the default font, or -1.
int GetTextWidth(const char* text);
/// Replaces the default font (it survives screen-mode changes); the old one
/// stays when the new one cannot be made. 0, or -1.
int SetDefaultFont(const char* family, int size, int thickness, int type);
/// Loads a font file (TrueType, OpenType, or every face of a collection),
/// also from an archive, so that its family name finds it. 0, or -1.
int LoadFontFile(const char* path);
/// Loads a font file image of size bytes held in memory (copied) as
/// LoadFontFile does. 0, or -1.
int LoadFontFromMemory(const void* data, int size);
/// Pixels from one line of text to the next with a font handle, or -1.
int GetFontLineHeight(int font);
/// Pixels from a line's top to its baseline with a font handle, or -1.
int GetFontAscent(int font);
/// Size of text drawn by DrawFormattedTextWithFont with a font handle: the
/// widest of its '\n'-separated lines, and lines x GetFontLineHeight;
/// either pointer may be null (not both). 0, or -1.
int GetTextSize(int font, const char* text, int* width, int* height);
/// Draws printf-formatted text with the default font at (x, y); each '\n'
/// starts a new line below. 0, or -1.
int DrawFormattedText(int x, int y, unsigned int colour, const char* format, ...)
    QV_PRINTF_FORMAT(4, 5);
/// Draws printf-formatted text with a font handle at (x, y), the outline in
/// edgeColour; each '\n' starts a new line below. 0, or -1.
int DrawFormattedTextWithFont(int x, int y, unsigned int colour, unsigned int edgeColour, int font,
                              const char* format, ...) QV_PRINTF_FORMAT(6, 7);

/// @}

/// @defgroup sound Sound and music
/// @{

/// Play types of PlaySoundHandle and PlayMusicFile.
enum {
    PLAY_NORMAL = 0,  ///< plays and returns when the sound has ended (pumping messages)
    PLAY_BACKGROUND = 1,  ///< starts and returns at once
    PLAY_LOOP = 3  ///< loops in the background
};

/// Loads a sound file (WAV, compressed WAV, Ogg Vorbis, MP3) with play
/// buffers (1..10; another count is refused) so that that many plays of it
/// may overlap: a sound handle, or -1.
int LoadSoundFromFile(const char* path, int buffers);
/// Plays a sound with its next play buffer; fromTop 1 starts that buffer
/// from the beginning, 0 leaves it alone while it plays. 0, or -1.
int PlaySoundHandle(int handle, int type, int fromTop);
/// Plays music: a MIDI file through the synthesizer, any other sound file as
/// a stream; stops the music already playing first. 0, or -1.
int PlayMusicFile(const char* path, int type);
/// Stops and frees the music; 0, also when none plays.
int StopMusicFile(void);
/// 1 while the music of PlayMusicFile plays, else 0.
int CheckMusicFile(void);
/// Volume 0 (silent) .. 255 (full) of the music, now and for music started
/// later. 0, or -1 out of range.
int SetMusicVolume(int volume);
/// Loads a sound from a file image in memory (copied): a sound handle, or -1.
int LoadSoundFromMemory(const void* data, int size, int buffers);
/// Opens a sound file to be played as a stream, decoded while it plays (for
/// long pieces): a sound handle the calls below take, or -1.
int LoadStreamSound(const char* path);
/// Stops every play of a sound. 0, or -1 for a bad handle.
int StopSoundHandle(int handle);
/// 1 while a play of the sound is going on, 0 when none is, -1 for a bad handle.
int CheckSoundHandle(int handle);
/// Stops and frees a sound. 0, or -1 for a bad handle.
int DeleteSoundHandle(int handle);
/// Volume 0 (silent) .. 255 (as recorded). 0, or -1.
int SetSoundVolume(int handle, int volume);
/// Balance -255 (left only) .. 0 (centre) .. 255 (right only). 0, or -1.
int SetSoundPan(int handle, int pan);
/// Plays at frequency frames per second (100..200000; the pitch follows), or
/// at the sound's own rate for 0. 0, or -1.
int SetSoundFrequency(int handle, int frequency);

/// @}

/// @defgroup movie Movies
/// Movies: a file LoadGraphFromFile cannot read as an image is opened as a
/// movie, and the graph shows it as it plays (sound through the mixer). It
/// starts paused. Each call takes such a graph; a graph without a movie gives
/// -1.
/// @{

/// Starts or resumes the movie. 0, or -1.
int PlayMovieToGraph(int graph);
/// Holds the movie at its current frame. 0, or -1.
int PauseMovieToGraph(int graph);
/// Moves the movie to ms milliseconds from its start (ms >= 0). 0, or -1.
int SeekMovieToGraph(int graph, int ms);
/// The movie's position in milliseconds, or -1.
int TellMovieToGraph(int graph);
/// 1 while the movie plays, 0 paused or ended, -1.
int GetMovieStateToGraph(int graph);
/// The movie's sound volume in hundredths of a decibel: 0 full, -10000
/// silent. 0, or -1.
int SetMovieVolumeToGraph(int graph, int volume);

/// @}

/// @defgroup time Time and random numbers
/// @{

/// Milliseconds of the system clock; wraps at 2^32, so compare differences.
/// The argument has no effect (pass 0).
int GetTickCountMs(int unused);
/// Microseconds of the engine's finest clock (differences only).
long long GetMicrosecondCount(void);
/// Seeds the engine's random numbers (MT19937; seeded at start-up). Always 0.
int SetRandomSeed(unsigned int seed);
/// A random number 0..max inclusive, or -1 for a negative max.
int GetRandomNumber(int max);

/// @}

/// @defgroup network Network connections
/// Network connections: TCP over IPv4, named by network handles. A framed
/// connection (the default) sends what SendConnectionData queues as
/// length-prefixed blocks and gathers the peer's blocks, so both sides see a
/// byte stream whose pieces arrive whole; a raw connection is the plain
/// stream. The engine advances connections whenever it runs (every call,
/// every ProcessMessage).
///
/// @{

/// Connects to a host name, "localhost" or a dotted address at port (-1 is
/// 10001), waiting up to SetConnectTimeout (2 s at start): a handle, or -1.
/// A connection already made to the same address and port gives that handle
/// again: its callers share one connection, and one's CloseConnection closes
/// it for all (OpenNewConnection gives one of the caller's own).
int ConnectToHost(const char* host, int port);
/// As ConnectToHost, but always a new connection of the caller's own, never
/// one that another caller holds: a handle, or -1.
int OpenNewConnection(const char* host, int port);
/// Takes connections on port (-1 is 10001, 0 any free port): 0, or -1.
/// One port at a time.
int ListenForConnections(int port);
/// The port being listened on, or -1.
int GetListeningPort(void);
/// Stops taking connections (those taken stay open): 0, or -1.
int StopListening(void);
/// The oldest connection taken and not yet handed out: a handle, or -1.
int TakeNewConnection(void);
/// Sends what is still queued (up to 1 s) and closes: 0, or -1.
int CloseConnection(int handle);
/// Framed: queues size bytes, 0 or -1. Raw: the bytes sent, or -1 (retry).
int SendConnectionData(int handle, const void* data, int size);
/// Framed: takes exactly size bytes, 0, or -1 when fewer are there. Raw: the
/// bytes received, 0 once the peer has closed, -1 while nothing is there.
int ReceiveConnectionData(int handle, void* buffer, int size);
/// As ReceiveConnectionData, leaving the data in place.
int PeekConnectionData(int handle, void* buffer, int size);
/// Framed: bytes ready to take; raw: 1 when any byte waits, else 0; -1.
int GetConnectionDataLength(int handle);
/// 1 connected, 0 the peer has closed (with auto close the handle goes at the
/// next ProcessMessage once this has said 0 and nothing is left), -1.
int GetConnectionState(int handle);
/// Sends what is queued and ends this side's sending; receiving goes on: 0, -1.
int EndConnectionSending(int handle);
/// 1 framed, 0 raw, for connections made from now on. Always 0.
int SetConnectionFramedMode(int flag);
/// 1: a connection whose peer has closed is closed by the engine once
/// GetConnectionState has said so (default); 0: the caller closes it. Always 0.
int SetConnectionAutoClose(int flag);
/// Largest block a framed peer may send (bytes; 16 MiB at start); a larger
/// one fails its connection. 0, or -1.
int SetConnectionBlockLimit(int bytes);

/// @}

/// @defgroup http HTTP transfers
/// HTTP/1.0 transfers (up to 100 at a time), advanced by ProcessMessage.
/// path NULL keeps the body in memory (GetHttpBody); "" writes it to the
/// URL's file name in the current folder; else to path. A file is written
/// as "path.part" and renamed when the body is complete.
/// @{

/// Each start gives a transfer number (0..99), or -1.
/// Starts a GET of url: a transfer number, or -1.
int StartHttpGet(const char* url, const char* path);
/// Starts a POST of size bytes of data to url: a transfer number, or -1.
int StartHttpPost(const char* url, const void* data, int size, const char* path);
/// Starts a HEAD request (headers only, no body): a transfer number, or -1.
int StartHttpHead(const char* url);

enum { HTTP_RUNNING = 0, HTTP_FINISHED = 1, HTTP_FAILED = 2 };
/// Failure details of a failed transfer.
enum {
    HTTP_FAIL_REFUSED = 0,  ///< status other than 200 and 404, or an unusable response
    HTTP_FAIL_NOT_FOUND = 1,  ///< status 404
    HTTP_FAIL_NO_MEMORY = 2,  ///< no memory for the body, or more than SetHttpMemoryLimit
    HTTP_FAIL_CONNECTION = 3,  ///< the connection ended before the body did
    HTTP_FAIL_FILE = 4,  ///< the output file could not be written
    HTTP_FAIL_CANCELLED = 5,  ///< CancelHttpTransfer
    HTTP_FAIL_REDIRECT = 6  ///< a redirect not followed: following off, more than 5, or not http
};
/// HTTP_RUNNING, HTTP_FINISHED or HTTP_FAILED, with the failure detail (-1
/// when none), body bytes received and the announced length (-1 when none);
/// pointers may be null. -1 for a bad transfer number.
int GetHttpTransferState(int transfer, int* detail, int* received, int* contentLength);
/// The body of a finished memory transfer, valid until EndHttpTransfer: 0, -1.
int GetHttpBody(int transfer, const void** data, int* size);
/// Stops a running transfer (it becomes HTTP_FAILED, HTTP_FAIL_CANCELLED;
/// its .part file is removed): 0, or -1.
int CancelHttpTransfer(int transfer);
/// Frees a transfer and its number (a running one is cancelled): 0, or -1.
int EndHttpTransfer(int transfer);
/// Sends later transfers through a proxy (host, port); NULL or "" for none.
/// 0, or -1.
int SetHttpProxy(const char* host, int port);
/// 1: transfers started from now on follow redirects (301, 302, 303, 307,
/// 308; at most 5, to http only); 0 (default): a redirect ends the transfer
/// as HTTP_FAIL_REDIRECT. 0, or -1 for another value.
int SetHttpFollowRedirects(int flag);
/// The absolute URL the transfer's last redirect pointed to (followed or
/// not) into url (size bytes with its NUL): 0, or -1 when none or too small.
int GetHttpLocation(int transfer, char* url, int size);
/// Largest body (bytes, > 0; 64 MiB at start) that transfers started from now
/// on keep in memory; past it (announced or received) the transfer fails with
/// HTTP_FAIL_NO_MEMORY. Bodies written to a file are not capped. 0, or -1.
int SetHttpMemoryLimit(int bytes);

/// @}

/// @defgroup reach Restore, styled fonts, on-screen log, float corners, hosts, movie kinds
/// Engine features beside the calls above.
/// @{

/// A function run (with user) after the display was lost or rebuilt under
/// the program (device loss, desktop mode change), once the engine has
/// reloaded every graph from its file: the place to redraw MakeGraph graphs.
/// It runs on the thread that handled the change, with the engine's lock
/// held, so it may make any call. The engine's own reload always runs first;
/// null removes the function. Always 0.
int SetRestoreCallback(void (*fn)(void* user), void* user);

/// Character sets of CreateFontHandleEx: which script the face must cover,
/// and how Shift-JIS-mode text is read.
enum {
    QV_CHARSET_DEFAULT = 0,   ///< any face; text read by the Shift-JIS rules
    QV_CHARSET_SHIFTJIS = 1,  ///< a Japanese face (the default of CreateFontHandle)
    QV_CHARSET_HANGEUL = 2    ///< a Korean face; Shift-JIS-mode text is read as code page 949
};
/// Thickest outline of CreateFontHandleEx, in pixels.
#define QV_FONT_EDGE_MAX 16
/// CreateFontHandle with charset (QV_CHARSET_*; -1: QV_CHARSET_SHIFTJIS),
/// edgeSize (outline pixels 1..QV_FONT_EDGE_MAX with any type, 0 none, -1: 1
/// for the edge types) and italic (1 slanted, 0 or -1 upright): a handle, or -1.
int CreateFontHandleEx(const char* family, int size, int thickness, int type, int charset,
                       int edgeSize, int italic);

/// 1 shows the on-screen log over every presented frame (the lines of
/// PrintOnScreen, and while shown every application log line too); 0 (the
/// default) hides it. 0, or -1 for another value.
int SetOnScreenLog(int flag);
/// Adds a printf-formatted line to the on-screen log only (not the log
/// file), whether it is shown or not; EngineInit empties the log. 0, or -1.
int PrintOnScreen(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

/// DrawGraphCorners with corners at sub-pixel places (same order: top-left,
/// top-right, bottom-right, bottom-left); the software renderer puts each at
/// the nearest whole pixel. 0, or -1 (also for a corner not finite or beyond
/// 1e9).
int DrawGraphCornersF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, int graph, int transparent);

/// The dotted IPv4 address of a host name, "localhost" or a dotted address
/// into buf (size bytes with its NUL), by the system's resolver: 0, -1 not
/// found (or a null or too small buf), -2 a host without an IPv4 address.
int ResolveHost(const char* name, char* buf, int size);
/// Longest connection attempt of SetConnectTimeout, in milliseconds.
#define QV_CONNECT_TIMEOUT_MAX 600000
/// How long ConnectToHost, OpenNewConnection and the HTTP transfers started
/// from now on try to connect before they fail: 1..QV_CONNECT_TIMEOUT_MAX ms
/// (2000 at start). 0, or -1 for another value.
int SetConnectTimeout(int ms);

/// Open kinds of LoadMovieGraph.
enum {
    QV_MOVIE_SCREEN_FORMAT = 0  ///< frames decoded into the screen's pixel format
};
/// Opens a file as a movie (no image reader is tried) of an open kind
/// (QV_MOVIE_*) and gives the graph that shows it, as LoadGraphFromFile
/// does for movies: a handle, or -1.
int LoadMovieGraph(const char* path, int kind);

/// @}

/// @defgroup shapes Shapes and the background colour
/// Circles, ovals, triangles and boxes in a colour 0xRRGGBB, drawn as
/// DrawFilledBox draws: with the blend mode, the bright and the draw area,
/// onto the draw target, each pixel once. fill 1 draws the shape filled,
/// 0 its one-pixel outline; any other fill is refused (-1).
/// @{

/// A circle of radius r (>= 0; 0 is the centre pixel) centred on (x, y):
/// the pixels whose distance from the centre is at most r. 0, or -1.
int DrawCircle(int x, int y, int r, unsigned int colour, int fill);
/// An axis-aligned oval centred on (x, y) with radii rx, ry (each >= 0; a
/// radius 0 gives a line). 0, or -1.
int DrawOval(int x, int y, int rx, int ry, unsigned int colour, int fill);
/// A triangle, filled by the top-left rule (triangles sharing an edge
/// neither overlap nor leave a gap; one without area draws nothing), or its
/// three edges as lines. 0, or -1.
int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill);
/// The box (x1, y1) - (x2, y2), right and bottom excluded: fill 1 as
/// DrawFilledBox, 0 the border pixels of that filled box. 0, or -1.
int DrawBox(int x1, int y1, int x2, int y2, unsigned int colour, int fill);
/// The colour ClearTargetScreen clears to from now on (each 0..255; black
/// at start; kept across screen mode changes). 0, or -1.
int SetBackgroundColour(int red, int green, int blue);

/// @}

/// @defgroup frames Frame timing
/// @{

/// Paces PresentScreen to fps frames per second (1..1000; 0, the default,
/// turns pacing off): each present sleeps until its frame's deadline, the
/// deadlines running on at exact intervals; a frame that comes more than a
/// frame late starts them again from itself (no burst of frames to catch
/// up). Works with the vertical-blank wait on (the default) or off, before
/// or after EngineInit. 0, or -1 for another value.
int SetTargetFrameRate(int fps);
/// Microseconds between the last two PresentScreen calls, 0 before the
/// second one.
int GetLastFrameDuration(void);
/// Sleeps ms milliseconds (0..INT_MAX) without spinning, running the message
/// pump every 10 ms as the engine's other waits do (so it also waits while
/// the window is inactive, unless SetRunWhileInactive(1)). 0, or -1 for a
/// negative ms or once the window was closed.
int WaitMs(int ms);

/// @}

/// @defgroup musicpause Pausing music
/// @{

/// Holds the music of PlayMusicFile where it is: a stream at its sample, MIDI
/// at its tick with its notes standing still. Paused music still counts as
/// playing for CheckMusicFile. 0, also when already paused or ended; -1 when
/// no music was started (or it was stopped).
int PauseMusicFile(void);
/// Plays paused music on from exactly where PauseMusicFile held it. 0, also
/// when it is not paused; -1 when no music was started (or it was stopped).
int ResumeMusicFile(void);

/// @}

/// @defgroup savefiles Save files
/// Paths are in the text encoding, as every path of the public calls.
/// @{

/// The program's save folder "$XDG_DATA_HOME/app" ("$HOME/.local/share/app"
/// when XDG_DATA_HOME is unset or not absolute) into buf (size bytes with its
/// NUL), the missing folders made (mode 0700); app must be one folder name
/// (not empty, ".", ".." and without '/', '\' or control characters). The
/// length written, or -1 (buf then holds "" when size > 0).
int GetSaveFolder(const char* app, char* buf, int size);
/// Writes size bytes of data (0: an empty file) to path whole or not at all:
/// into a temporary file beside it that is flushed to the disk and renamed
/// over path. 0, or -1 (a full disk too) with path left as it was.
int SaveFileAtomic(const char* path, const void* data, int size);
/// Reads a whole file, a plain one or an archive member as OpenDataFile
/// finds it, into memory with a NUL after its bytes; *size (may be null)
/// gets the byte count. The bytes (free them with FreeLoadedFile; EngineEnd
/// frees those left), or null.
void* LoadFileToMemory(const char* path, int* size);
/// Frees the bytes of LoadFileToMemory. 0 (also for null), or -1 for a
/// pointer it did not give or freed already.
int FreeLoadedFile(void* data);

/// @}

#ifdef __cplusplus
}
#endif
