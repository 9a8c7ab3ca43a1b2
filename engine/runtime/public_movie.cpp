// Public calls of movie graphs: each takes the call lock, checks that the
// graph shows a movie and runs the movie's routine.
#include "core/call_lock.h"
#include "core/log.h"
#include "movie/movie.h"
#include "qv.h"

namespace {

// -1 and a refusal when graph shows no movie.
int CheckMovieGraph(CallLockGuard& lock, int graph) {
    if (MovieGraphPlaying(graph) >= 0) return 0;
    return lock.Refuse("%d はムービーを再生しているグラフィックではありません", graph);
}

}  // namespace

extern "C" {

int PlayMovieToGraph(int graph) {
    CallLockGuard lock(__func__);
    if (CheckMovieGraph(lock, graph) != 0) return -1;
    return lock.Result(ResumeMovieGraph(graph));
}

int PauseMovieToGraph(int graph) {
    CallLockGuard lock(__func__);
    if (CheckMovieGraph(lock, graph) != 0) return -1;
    return lock.Result(PauseMovieGraph(graph));
}

int SeekMovieToGraph(int graph, int ms) {
    CallLockGuard lock(__func__);
    if (CheckMovieGraph(lock, graph) != 0) return -1;
    if (ms < 0) return lock.Refuse("再生位置 %d が不正です", ms);
    if (SeekMovieGraph(graph, ms) != 0)
        return lock.Refuse("再生位置 %d へ移動できませんでした", ms);
    return 0;
}

int TellMovieToGraph(int graph) {
    CallLockGuard lock(__func__);
    if (CheckMovieGraph(lock, graph) != 0) return -1;
    const int64_t ms = TellMovieGraph(graph);
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

int GetMovieStateToGraph(int graph) {
    CallLockGuard lock(__func__);
    if (CheckMovieGraph(lock, graph) != 0) return -1;
    return MovieGraphPlaying(graph);
}

int SetMovieVolumeToGraph(int graph, int volume) {
    CallLockGuard lock(__func__);
    if (CheckMovieGraph(lock, graph) != 0) return -1;
    if (volume < -10000 || volume > 0)
        return lock.Refuse("音量 %d が不正です", volume);
    return lock.Result(SetMovieGraphVolume(graph, volume));
}

}  // extern "C"
