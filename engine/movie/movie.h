// The public header of movies: video files played into graphs. A movie is
// opened when the graph loader meets a file no image reader takes; the graph
// made for it names it in movieHandle, its pixels are refreshed when the
// graph is drawn, and destroying the graph closes the movie. Movies start
// paused; ResumeMovieGraph (the public play call) starts them. The window's
// deactivation pauses the movies that play, and its return resumes those
// and no other.
//
// Time runs from the movie's sound while the mixer plays it, and from the
// engine's millisecond tick otherwise (no sound, no device, or the sound has
// ended).
#pragma once

#include <cstdint>

inline constexpr int kMovieTableSize = 100;

// What movies need from the layers above them; each slot has a harmless
// default, the runtime fills them at start-up.
struct MovieImports {
    // Frames presented so far (the display's count).
    uint64_t (*presentCount)() = [] { return uint64_t{0}; };
};
inline MovieImports g_movieImports;

// Open kinds of OpenMovieToGraph. Only the one the graph loader uses is
// built: frames decoded into the screen's pixel format in system memory.
inline constexpr int kMovieKindScreenFormat = 0;

// Opens path as a movie: a movie handle, its picture size in *width and
// *height, or -1 (logged). kind 0 decodes into the screen's pixel format.
int OpenMovieToGraph(const char* path, int* width, int* height, int kind);
// Names the graph made for a movie: its destruction closes the movie.
void BindMovieToGraph(int movie, int graph);
// The graph is being destroyed: closes the movie when the graph was made
// for it; a graph derived from that one only lets go. 0, or -1 when it
// shows no movie.
int CloseMovie(int graph);
// Closes a movie by its own handle (a graph could not be made for it).
int CloseMovieHandle(int movie);
// Brings the graph's pixels up to the movie's current frame; run before the
// graph is drawn. 0, or -1 when the graph shows no movie.
int UpdateMovieFrame(int graph);
int ResumeMovieGraph(int graph);
int PauseMovieGraph(int graph);
// The window's deactivation pauses every playing movie of a live graph and
// marks it; the activation resumes the marked ones only.
void ResumeAllMovies();
void PauseAllMovies();
// Around a display rebuild: the decoding objects go, the position, the
// play state and the file stay; then every movie is opened again there.
int ReleaseAllMovieObjects();
int ReopenAllMovies();
// Keeps the movies' sound decoded ahead (every message-pump pass).
void ServiceMovies();
// Closes every movie left (shut-down, after the graphs).
void CloseAllMovies();
// Open movies.
int MovieCount();

// The public calls' work, by graph handle.
int SeekMovieGraph(int graph, int64_t ms);
// The movie's position in ms, or -1.
int64_t TellMovieGraph(int graph);
// 1 playing, 0 paused or ended, -1 no movie.
int MovieGraphPlaying(int graph);
// Hundredths of a decibel, -10000 (silent) .. 0 (full).
int SetMovieGraphVolume(int graph, int volume);

// Facts for tools: size, frame time and length of the movie a graph shows.
struct MovieFacts {
    int width, height;
    int64_t frameTimeUs;
    int64_t durationUs;  // -1 unknown
    int hasSound;
    int tempFile;        // plays from a temporary copy
    char tempName[256];  // its name, empty when none
};
int GetMovieGraphFacts(int graph, MovieFacts* out);
