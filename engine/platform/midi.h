// MIDI playback: Standard MIDI Files rendered by a General MIDI synthesizer
// straight into the mixer (a generator voice), with a completion notice.
#pragma once

#include <cstddef>
#include <cstdint>

struct MidiPlayer;

// Starts playing a MIDI file image (copied) at the device's rate. Null when
// the data is not a Standard MIDI File, no soundfont is installed or the
// mixer is not open.
MidiPlayer* MidiOpen(const void* data, size_t size);
// Stops and frees the player; no notice of it arrives afterwards.
void MidiClose(MidiPlayer* player);
// Plays again from the start (after a completion).
int MidiRestart(MidiPlayer* player);
// The volume in hundredths of a decibel, 0 (the synthesizer's full level)
// down to -10000 (silent). 0, or -1 out of range or without a player.
int MidiSetVolume(MidiPlayer* player, int hundredthsDb);
// Holds (1) or resumes (0) the piece where it is: while held the synthesizer
// is not rendered at all, so its clock, the player's tick and every voice
// (held notes too) stand still and go on exactly from there. 0, or -1
// without a player.
int MidiSetPaused(MidiPlayer* player, int paused);
// The player's position in MIDI ticks, or -1 without a player.
int MidiCurrentTick(MidiPlayer* player);
// Notices of completion not yet taken: each call takes and returns them.
int MidiTakeCompletions(MidiPlayer* player);
// The soundfont the synthesizer loads (the first that exists), or null.
const char* MidiSoundfontPath();
