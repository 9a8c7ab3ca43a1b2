// Public calls of movie graphs: each takes the call lock, checks that the
// graph shows a movie and runs the movie's routine.
#include "core/call_lock.h"
#include "core/log.h"
#include "movie/movie.h"
#include "qv.h"

namespace {

// -1 and a log line when graph shows no movie.
int CheckMovieGraph(int graph, const char* call) {
    if (MovieGraphPlaying(graph) >= 0) return 0;
    return LogAddFormat("ムービーを再生しているグラフィックではありません in %s", call);
}

}  // namespace

extern "C" {

int PlayMovieToGraph(int graph) {
    CallLockGuard lock;
    if (CheckMovieGraph(graph, "PlayMovieToGraph") != 0) return -1;
    return ResumeMovieGraph(graph);
}

int PauseMovieToGraph(int graph) {
    CallLockGuard lock;
    if (CheckMovieGraph(graph, "PauseMovieToGraph") != 0) return -1;
    return PauseMovieGraph(graph);
}

int SeekMovieToGraph(int graph, int ms) {
    CallLockGuard lock;
    if (CheckMovieGraph(graph, "SeekMovieToGraph") != 0) return -1;
    if (ms < 0) return LogAddFormat("再生位置 %d が不正です in SeekMovieToGraph", ms);
    if (SeekMovieGraph(graph, ms) != 0)
        return LogAddFormat("再生位置 %d へ移動できませんでした in SeekMovieToGraph", ms);
    return 0;
}

int TellMovieToGraph(int graph) {
    CallLockGuard lock;
    if (CheckMovieGraph(graph, "TellMovieToGraph") != 0) return -1;
    const int64_t ms = TellMovieGraph(graph);
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

int GetMovieStateToGraph(int graph) {
    CallLockGuard lock;
    if (CheckMovieGraph(graph, "GetMovieStateToGraph") != 0) return -1;
    return MovieGraphPlaying(graph);
}

int SetMovieVolumeToGraph(int graph, int volume) {
    CallLockGuard lock;
    if (CheckMovieGraph(graph, "SetMovieVolumeToGraph") != 0) return -1;
    if (volume < -10000 || volume > 0)
        return LogAddFormat("音量 %d が不正です in SetMovieVolumeToGraph", volume);
    return SetMovieGraphVolume(graph, volume);
}

}  // extern "C"
