#include "platform/midi.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/audio.h"
#include "platform/system.h"

namespace {

const char* const kSoundfonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

}  // namespace

// One block from the platform allocator record: this record, then the copy
// of the file image. Nothing in it needs destroying.
struct MidiPlayer {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    fluid_player_t* player;
    unsigned char* data;              // the file image the player reads
    size_t size;                      // its bytes
    AudioGenerator* generator;        // the mixer voice rendering the synth
    std::atomic<int> completions{0};  // completion notices not taken yet
    int wasPlaying = 1;               // 1 until the player reports its end
    std::atomic<int> paused{0};       // 1: the mixer renders nothing and the synth stands still
    void (*free)(void*);              // gives the block back
};
static_assert(std::is_trivially_destructible_v<MidiPlayer>);

namespace {

// Runs under the mixer's lock, on the mixing thread.
int Render(void* user, int16_t* out, int frames) {
    auto* m = static_cast<MidiPlayer*>(user);
    // Nothing rendered is time that never passed for the synthesizer (its
    // player is timed by the samples it renders).
    if (m->paused.load(std::memory_order_acquire)) return 0;
    fluid_synth_write_s16(m->synth, frames, out, 0, 2, out, 1, 2);
    const int playing = fluid_player_get_status(m->player) == FLUID_PLAYER_PLAYING;
    if (m->wasPlaying && !playing) m->completions.fetch_add(1, std::memory_order_release);
    m->wasPlaying = playing;
    return frames;
}

void Quiet() {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
}

}  // namespace

const char* MidiSoundfontPath() {
    for (const char* path : kSoundfonts)
        if (access(path, R_OK) == 0) return path;
    return nullptr;
}

MidiPlayer* MidiOpen(const void* data, size_t size) {
    if (!data || size < 14 || memcmp(data, "MThd", 4) != 0) return nullptr;
    const char* soundfont = MidiSoundfontPath();
    if (!soundfont || !AudioIsOpen()) return nullptr;
    AudioFormat device;
    AudioGetDeviceFormat(&device);
    Quiet();
    if (size > SIZE_MAX - sizeof(MidiPlayer)) return nullptr;
    const SysAllocator a = g_sysAllocator;
    void* block = a.alloc(sizeof(MidiPlayer) + size, "QvSound", __LINE__);
    if (!block) return nullptr;
    auto* m = new (block) MidiPlayer{};
    m->data = reinterpret_cast<unsigned char*>(m + 1);
    m->size = size;
    memcpy(m->data, data, size);
    m->free = a.free;
    m->settings = new_fluid_settings();
    if (m->settings) {
        fluid_settings_setnum(m->settings, "synth.sample-rate", device.rate);
        fluid_settings_setstr(m->settings, "player.timing-source", "sample");
        fluid_settings_setint(m->settings, "synth.threadsafe-api", 1);
        m->synth = new_fluid_synth(m->settings);
    }
    if (m->synth && fluid_synth_sfload(m->synth, soundfont, 1) != FLUID_FAILED)
        m->player = new_fluid_player(m->synth);
    if (!m->player || fluid_player_add_mem(m->player, m->data, m->size) != FLUID_OK ||
        fluid_player_play(m->player) != FLUID_OK ||
        !(m->generator = AudioGeneratorCreate(Render, m))) {
        MidiClose(m);
        return nullptr;
    }
    return m;
}

void MidiClose(MidiPlayer* m) {
    if (!m) return;
    AudioGeneratorRelease(m->generator);  // no render runs after this
    if (m->player) {
        fluid_player_stop(m->player);
        delete_fluid_player(m->player);
    }
    if (m->synth) delete_fluid_synth(m->synth);
    if (m->settings) delete_fluid_settings(m->settings);
    m->free(m);
}

int MidiRestart(MidiPlayer* m) {
    if (!m) return -1;
    // A finished player cannot be started again: a new one takes its place,
    // with the voice out of the mixer meanwhile.
    AudioGeneratorRelease(m->generator);
    m->generator = nullptr;
    fluid_player_stop(m->player);
    delete_fluid_player(m->player);
    m->player = new_fluid_player(m->synth);
    m->wasPlaying = 1;
    if (!m->player || fluid_player_add_mem(m->player, m->data, m->size) != FLUID_OK ||
        fluid_player_play(m->player) != FLUID_OK)
        return -1;
    m->generator = AudioGeneratorCreate(Render, m);
    return m->generator ? 0 : -1;
}

int MidiSetPaused(MidiPlayer* m, int paused) {
    if (!m) return -1;
    m->paused.store(paused ? 1 : 0, std::memory_order_release);
    return 0;
}

int MidiCurrentTick(MidiPlayer* m) {
    return m && m->player ? fluid_player_get_current_tick(m->player) : -1;
}

int MidiTakeCompletions(MidiPlayer* m) {
    return m ? m->completions.exchange(0, std::memory_order_acq_rel) : 0;
}

int MidiSetVolume(MidiPlayer* m, int hundredthsDb) {
    if (!m || !m->synth || hundredthsDb > 0 || hundredthsDb < -10000) return -1;
    // The synthesizer's own level (its default gain) is full volume.
    double base = 0.2;
    fluid_settings_getnum_default(m->settings, "synth.gain", &base);
    const double factor = hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0);
    // The synthesizer's API is thread-safe (set at open): the mixing thread
    // may be rendering meanwhile.
    fluid_synth_set_gain(m->synth, static_cast<float>(base * factor));
    return 0;
}
