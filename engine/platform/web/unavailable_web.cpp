// The services a page cannot give (yet): MIDI synthesis, movies and raw
// TCP sockets. Each fails the way its native twin fails when its library or
// device is missing, so the engine reports it and goes on without it.
#include <errno.h>
#include <string.h>

#include "platform/media.h"
#include "platform/midi.h"
#include "platform/socket.h"
#include "platform/system.h"

// ---------------------------------------------------------------- MIDI

// Other music (MPEG audio, Ogg Vorbis) is tried here first as well: only a
// MIDI file is worth a word.
MidiPlayer* MidiOpen(const void* data, size_t size) {
    if (data && size >= 4 && memcmp(data, "MThd", 4) == 0)
        SysDebugOutput("MIDI: no synthesizer in the browser build\n");
    return nullptr;
}
void MidiClose(MidiPlayer*) {}
int MidiRestart(MidiPlayer*) {
    return -1;
}
int MidiSetVolume(MidiPlayer*, int) {
    return -1;
}
int MidiSetPaused(MidiPlayer*, int) {
    return -1;
}
int MidiCurrentTick(MidiPlayer*) {
    return -1;
}
int MidiTakeCompletions(MidiPlayer*) {
    return 0;
}
const char* MidiSoundfontPath() {
    return nullptr;
}

// ---------------------------------------------------------------- movies

MediaMovie* MediaOpen(const ReaderStream*, const MediaOpenParams*, int* error) {
    *error = kMediaErrOpen;
    return nullptr;
}
void MediaClose(MediaMovie*) {}
const MediaInfo* MediaGetInfo(const MediaMovie*) {
    return nullptr;
}
int MediaFrameAt(MediaMovie*, int64_t, void*, int) {
    return -1;
}
int MediaRedraw(MediaMovie*, void*, int) {
    return -1;
}
int64_t MediaShownTime(const MediaMovie*) {
    return -1;
}
int MediaSeek(MediaMovie*, int64_t) {
    return -1;
}
void MediaService(MediaMovie*) {}
void MediaSoundRun(MediaMovie*, int) {}
int MediaSoundClock(MediaMovie*, int64_t*) {
    return 0;
}
void MediaSetVolume(MediaMovie*, int) {}

// ---------------------------------------------------------------- sockets

const int kSockWouldBlock = EAGAIN;

int SockLastError() {
    return ENOSYS;
}
int SockServiceOpen() {
    SysDebugOutput("sockets: no TCP in the browser build\n");
    return -1;
}
void SockServiceClose() {}
int SockServiceIsOpen() {
    return 0;
}
int SockLocalAddress(uint8_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return -1;
}
int SockResolve(const char*, uint8_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return -1;
}
SockHandle SockCreateTcp() {
    return kSockNone;
}
int SockConnect(SockHandle, const uint8_t[4], int) {
    return -1;
}
SockHandle SockListen(int) {
    return kSockNone;
}
int SockBoundPort(SockHandle) {
    return -1;
}
SockHandle SockAccept(SockHandle, uint8_t[4], int*) {
    return kSockNone;
}
int SockPair(SockHandle out[2]) {
    out[0] = out[1] = kSockNone;
    return -1;
}
int SockClose(SockHandle) {
    return -1;
}
int SockShutdownSend(SockHandle) {
    return -1;
}
int SockRecv(SockHandle, void*, int, int) {
    return -1;
}
int SockSend(SockHandle, const void*, int) {
    return -1;
}
int SockSelect(SockHandle, int) {
    return -1;
}
int SockPollNotices(SockNotice*, int, int) {
    return 0;
}
