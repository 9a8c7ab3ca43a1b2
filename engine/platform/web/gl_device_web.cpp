// The 3D device in the browser build: no GL context is made yet, so every
// open fails and the engine draws in software mode. The calls below stay
// harmless without an open device, as the native ones are.
#include <cstring>

#include "platform/gl_device.h"

namespace {

// Stands in for the 3D device when there is none to drive: opening fails, create calls hand back
// 0, uploads, reads and copies return -1, and drawing and state calls do nothing. Zero works as
// the "no object" handle and -1 as failure, so a caller that checks results drops out by itself.
// The transforms are the one thing stored and given back. The capabilities and call counts stay
// zeroed, yet can be read at any time.
GlDeviceCaps g_caps{};
GlCallCounts g_counts{};
float g_transforms[3][16];

}  // namespace

int GlDeviceOpen() {
    return -1;
}
void GlDeviceClose() {}
int GlDeviceIsOpen() {
    return 0;
}
int GlDeviceMakeCurrent() {
    return -1;
}
const char* GlLastError() {
    return "no GL context in this build";
}
const GlDeviceCaps* GlGetCaps() {
    // The pointer is valid even though no device opened; it leads to a zeroed record.
    return &g_caps;
}
uint32_t GlTextureCreate(int, int, int) {
    return 0;
}
int GlTextureKeyed(uint32_t) {
    return 0;
}
int GlTextureRendered(uint32_t) {
    return 0;
}
void GlTextureDelete(uint32_t) {}
int GlTextureUpload(uint32_t, int, int, int, int, const void*, int) {
    return -1;
}
uint32_t GlTargetCreate(int, int) {
    return 0;
}
void GlTargetDelete(uint32_t) {}
uint32_t GlTargetTexture(uint32_t) {
    return 0;
}
int GlSetRenderTarget(uint32_t) {
    return -1;
}
void GlSetTargetOffset(int, int) {}
int GlTargetAttachDepth(uint32_t) {
    return -1;
}
int GlTargetHasDepth(uint32_t) {
    return 0;
}
int GlTargetDepthAttached(uint32_t) {
    return 0;
}
int GlClearTargetDepth(uint32_t, uint16_t) {
    return -1;
}
int GlReadTargetDepth(uint32_t, int, int, uint16_t*) {
    return -1;
}
int GlReadTarget(uint32_t, int, int, int, int, void*, int) {
    return -1;
}
int GlReadTargetArgb(uint32_t, int, int, int, int, void*, int) {
    return -1;
}
int GlCopyTargetToTexture(uint32_t, int, int, int, int, int, int) {
    return -1;
}
int GlCopyTextureToTarget(uint32_t, int, int, int, int, uint32_t, int, int) {
    return -1;
}
void GlUseProgram(int) {}
void GlSetProgramParams(const GlProgramParams&) {}
void GlSetBlend(int, int, int, int) {}
void GlBindTexture(int, uint32_t, int) {}
void GlSetDepth(int, int) {}
void GlSetViewport(int, int, int, int) {}
void GlClearRect(int, int, int, int, uint32_t) {}
GlDrawArraysCall GlStreamVertices(int, const void*, int) {
    return nullptr;
}
// Slots are numbered from 1, so which = 3 lands in g_transforms[2]; any other number is ignored.
// The size comes from g_transforms[0] because matrix is a pointer here, and its sizeof would not
// cover the 16 floats.
void GlSetTransform(int which, const float matrix[16]) {
    if (which >= 1 && which <= 3) memcpy(g_transforms[which - 1], matrix, sizeof g_transforms[0]);
}
// A slot not yet set reads as all zeros, not as an identity matrix. On a bad number the caller's
// matrix is left untouched.
int GlGetTransform(int which, float matrix[16]) {
    if (which < 1 || which > 3) return -1;
    memcpy(matrix, g_transforms[which - 1], sizeof g_transforms[0]);
    return 0;
}
int GlDeviceLost() {
    return 0;
}
void GlFinish() {}
GlCallCounts GlGetCallCounts() {
    return g_counts;
}
void GlResetCallCounts() {
    g_counts = {};
}
void GlTestFailOpen(int) {}
void GlTestLoseDevice() {}
void GlTestSetLimits(int, int, int) {}
void GlTestBreakShader(int) {}
void GlTestNoBgra(int) {}
