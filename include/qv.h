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

// Movies: a file LoadGraphFromFile cannot read as an image is opened as a
// movie, and the graph shows it as it plays (sound through the mixer). It
// starts paused. Each call takes such a graph; a graph without a movie gives
// -1.
// Starts or resumes the movie. 0, or -1.
int PlayMovieToGraph(int graph);
// Holds the movie at its current frame. 0, or -1.
int PauseMovieToGraph(int graph);
// Moves the movie to ms milliseconds from its start (ms >= 0). 0, or -1.
int SeekMovieToGraph(int graph, int ms);
// The movie's position in milliseconds, or -1.
int TellMovieToGraph(int graph);
// 1 while the movie plays, 0 paused or ended, -1.
int GetMovieStateToGraph(int graph);
// The movie's sound volume in hundredths of a decibel: 0 full, -10000
// silent. 0, or -1.
int SetMovieVolumeToGraph(int graph, int volume);

// Milliseconds of the system clock; wraps at 2^32, so compare differences.
// The argument has no effect (pass 0).
int GetTickCountMs(int unused);

#ifdef __cplusplus
}
#endif
