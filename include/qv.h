// The QV library's public calls. Every call takes the engine-wide call lock,
// so any thread may make it; results are 0, -1 or a handle.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Brings the engine up: log, window, input, sound and display. 0, or -1
// when start-up failed (everything started is shut down again).
int EngineInit(void);
// Shuts the engine down; the log ends with the blocks still allocated.
int EngineEnd(void);

// Pumps the window's messages and services the engine once; call it every
// frame from the thread that called EngineInit. 0, or -1 once the window
// was closed.
int ProcessMessage(void);

// 1 windowed, 0 full screen. Before EngineInit it only records the mode.
// 0, or -1 when the display mode change failed.
int ChangeWindowMode(int windowed);
int SetMainWindowCaption(const char* text);
// 1 shows the mouse cursor over the window, 0 hides it.
int SetCursorVisibleFlag(int flag);

// Keyboard scan codes (PC set 1): 1 Escape, 57 Space, ...
// 1 while the key is held, else 0.
int CheckKeyDown(int key);

// 1: presenting waits for the vertical blank.
int SetVSyncWaitFlag(int flag);
// The game screen's size (640 x 480 until another is set); either pointer
// may be null.
int GetScreenSize(int* width, int* height);

// Draw targets: the screen that is shown, and the one frames are drawn into.
#define SCREEN_BACK (-2)
#define SCREEN_FRONT (-4)

// Loads an image file (BMP, JPEG, PNG, TGA, DDS, ...) as a graph; a file
// "name_a.ext" beside "name.ext" gives its alpha channel. A handle, or -1.
int LoadGraphFromFile(const char* path);
// Cuts an image file into `total` cells of cellWidth x cellHeight, row by
// row, `across` to a row and at most `down` rows, and writes their handles
// to handles[]. 0, or -1 (no cell is left then).
int LoadDividedGraphFromFile(const char* path, int total, int across, int down, int cellWidth,
                             int cellHeight, int* handles);
// The colour left out by transparent draws of graphs made from now on
// (black at start). Always 0.
int SetTransparentColor(int red, int green, int blue);
// SCREEN_BACK, SCREEN_FRONT or a graph handle; the draw area becomes the
// whole target. 0, or -1 (the old target stays).
int SetTargetScreen(int screen);
// Fills the draw target with black.
int ClearTargetScreen(void);
// Draws a whole graph with its top-left corner at (x, y); transparent 1
// leaves out pixels of the transparent colour. 0, or -1.
int DrawGraphAt(int x, int y, int graph, int transparent);
// Draws the width x height rectangle at (srcX, srcY) of a graph at
// (destX, destY); turn 1 mirrors it left to right. 0, or -1.
int DrawGraphRegion(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
                    int transparent, int turn);
// Shows the back screen in the window. 0, or -1 without a display.
int PresentScreen(void);

// Log switch: 1 writes the application log "AppLog.txt", 0 does not.
int SetLogOutputFlag(int flag);

// Play types of PlaySoundHandle and PlayMusicFile.
enum {
    PLAY_NORMAL = 0,      // plays and returns when the sound has ended (pumping messages)
    PLAY_BACKGROUND = 1,  // starts and returns at once
    PLAY_LOOP = 3         // loops in the background
};

// Loads a sound file (WAV, compressed WAV, Ogg Vorbis, MP3) with play
// buffers (1..10) so that that many plays of it may overlap: a sound
// handle, or -1.
int LoadSoundFromFile(const char* path, int buffers);
// Plays a sound with its next play buffer; fromTop 1 starts that buffer
// from the beginning, 0 leaves it alone while it plays. 0, or -1.
int PlaySoundHandle(int handle, int type, int fromTop);
// Plays music: a MIDI file through the synthesizer, any other sound file as
// a stream; stops the music already playing first. 0, or -1.
int PlayMusicFile(const char* path, int type);
// Stops and frees the music; 0, also when none plays.
int StopMusicFile(void);

// Milliseconds of the system clock; wraps at 2^32, so compare differences.
// The argument has no effect (pass 0).
int GetTickCountMs(int unused);

// Network connections: TCP over IPv4, named by network handles. A framed
// connection (the default) sends what SendConnectionData queues as
// length-prefixed blocks and gathers the peer's blocks, so both sides see a
// byte stream whose pieces arrive whole; a raw connection is the plain
// stream. The engine advances connections whenever it runs (every call,
// every ProcessMessage).
//
// Connects to a host name, "localhost" or a dotted address at port (-1 is
// 10001), waiting up to 2 s: a handle, or -1. A connection already made to
// the same address and port gives that handle again.
int ConnectToHost(const char* host, int port);
// Takes connections on port (-1 is 10001, 0 any free port): 0, or -1.
// One port at a time.
int ListenForConnections(int port);
// The port being listened on, or -1.
int GetListeningPort(void);
// Stops taking connections (those taken stay open): 0, or -1.
int StopListening(void);
// The oldest connection taken and not yet handed out: a handle, or -1.
int TakeNewConnection(void);
// Sends what is still queued (up to 1 s) and closes: 0, or -1.
int CloseConnection(int handle);
// Framed: queues size bytes, 0 or -1. Raw: the bytes sent, or -1 (retry).
int SendConnectionData(int handle, const void* data, int size);
// Framed: takes exactly size bytes, 0, or -1 when fewer are there. Raw: the
// bytes received, 0 once the peer has closed, -1 while nothing is there.
int ReceiveConnectionData(int handle, void* buffer, int size);
// As ReceiveConnectionData, leaving the data in place.
int PeekConnectionData(int handle, void* buffer, int size);
// Framed: bytes ready to take; raw: 1 when any byte waits, else 0; -1.
int GetConnectionDataLength(int handle);
// 1 connected, 0 the peer has closed (with auto close the handle goes at the
// next ProcessMessage once this has said 0 and nothing is left), -1.
int GetConnectionState(int handle);
// Sends what is queued and ends this side's sending; receiving goes on: 0, -1.
int EndConnectionSending(int handle);
// 1 framed, 0 raw, for connections made from now on. Always 0.
int SetConnectionFramedMode(int flag);
// 1: a connection whose peer has closed is closed by the engine once
// GetConnectionState has said so (default); 0: the caller closes it. Always 0.
int SetConnectionAutoClose(int flag);
// Largest block a framed peer may send (bytes; 16 MiB at start); a larger
// one fails its connection. 0, or -1.
int SetConnectionBlockLimit(int bytes);

// HTTP/1.0 transfers (up to 100 at a time), advanced by ProcessMessage.
// path NULL keeps the body in memory (GetHttpBody); "" writes it to the
// URL's file name in the current folder; else to path. A file is written
// as "path.part" and renamed when the body is complete.
// Each start gives a transfer number (0..99), or -1.
int StartHttpGet(const char* url, const char* path);
int StartHttpPost(const char* url, const void* data, int size, const char* path);
int StartHttpHead(const char* url);

enum { HTTP_RUNNING = 0, HTTP_FINISHED = 1, HTTP_FAILED = 2 };
// Failure details of a failed transfer.
enum {
    HTTP_FAIL_REFUSED = 0,     // status other than 200 and 404, or an unusable response
    HTTP_FAIL_NOT_FOUND = 1,   // status 404
    HTTP_FAIL_NO_MEMORY = 2,   // no memory for the body
    HTTP_FAIL_CONNECTION = 3,  // the connection ended before the body did
    HTTP_FAIL_FILE = 4,        // the output file could not be written
    HTTP_FAIL_CANCELLED = 5    // CancelHttpTransfer
};
// HTTP_RUNNING, HTTP_FINISHED or HTTP_FAILED, with the failure detail (-1
// when none), body bytes received and the announced length (-1 when none);
// pointers may be null. -1 for a bad transfer number.
int GetHttpTransferState(int transfer, int* detail, int* received, int* contentLength);
// The body of a finished memory transfer, valid until EndHttpTransfer: 0, -1.
int GetHttpBody(int transfer, const void** data, int* size);
// Stops a running transfer (it becomes HTTP_FAILED, HTTP_FAIL_CANCELLED;
// its .part file is removed): 0, or -1.
int CancelHttpTransfer(int transfer);
// Frees a transfer and its number (a running one is cancelled): 0, or -1.
int EndHttpTransfer(int transfer);
// Sends later transfers through a proxy (host, port); NULL or "" for none.
// 0, or -1.
int SetHttpProxy(const char* host, int port);

#ifdef __cplusplus
}
#endif
