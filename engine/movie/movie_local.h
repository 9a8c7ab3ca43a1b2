// The local header of movies: the movie table and its records.
#pragma once

#include <cstdint>

#include "core/handle_table.h"
#include "memimg/memimg.h"
#include "movie/movie.h"

struct MediaMovie;

// Longest path a movie keeps (bytes with the terminator); a longer one is
// refused rather than cut, so that a reopen never reads another file.
inline constexpr int kMovieNameSize = 256;
// Pixels are refreshed at most this often while no frame was presented.
inline constexpr uint32_t kMovieRefreshMs = 18;

struct MovieRecord {
    int check;                      // check number of the handle
    int handle;                     // own handle
    MediaMovie* media;              // the decoding objects; null while released
    ColorFormat surfaceFormat;      // format of the frame buffer
    void* frame;                    // the decoded frame ("sample surface"); null while released
    int framePitch;                 // bytes a row of frame
    int frameStale;                 // the last frame went straight into the graph, not into frame
    int64_t frameTimeUs;            // time per frame, read at open
    int64_t stopUs;                 // length of the movie, -1 unknown
    int width, height;              // picture size
    int kind;                       // kind it was opened with
    int ownerGraph;                 // the graph made for the movie; 0 until it is named
    int hasSound;                   // the sound plays through the mixer
    int playing;                    // 1 after ResumeMovieGraph; kept through a release
    int pausedByWindow;             // paused by the window's deactivation, resumed by its return
    int64_t savedUs;                // position while paused or released
    int64_t baseUs;                 // position at baseTick while playing
    uint32_t baseTick;              // tick baseUs was taken at
    int volume;                     // hundredths of a decibel
    char fileName[kMovieNameSize];  // path the movie was opened with
    int tempFile;                   // plays from a temporary copy, deleted on close
    char tempName[kMovieNameSize];  // that copy
    int refreshOnce;                // the next update writes the frame even while paused
    uint64_t lastPresentCount;      // present count at the last refresh
    uint32_t lastUpdateMs;          // tick of the last refresh
};

struct MovieState {
    HandleTable<MovieRecord, kMovieTableSize> table;
};
inline MovieState g_movie{};

MovieRecord* FindMovieRecord(int handle);
