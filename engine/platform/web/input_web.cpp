// Joypads in the browser build: none attached yet (the page's gamepads come
// with the browser's event layer), so every open fails as it does natively
// without a pad.
#include "platform/input.h"

int PadCount() {
    return 0;
}
PadDevice* PadOpen(int) {
    return nullptr;
}
void PadClose(PadDevice*) {}
const char* PadInstanceName(PadDevice*) {
    return "";
}
const char* PadProductName(PadDevice*) {
    return "";
}
int PadInstanceId(PadDevice*) {
    return -1;
}
int PadAxisCount(PadDevice*) {
    return 0;
}
int PadButtonCount(PadDevice*) {
    return 0;
}
int PadSetAxisRange(PadDevice*, int, int, int) {
    return -1;
}
int PadSetDeadZone(PadDevice*, int, int) {
    return -1;
}
PadEffect* PadCreateEffect(PadDevice*, int) {
    return nullptr;
}
int PadEffectStart(PadEffect*) {
    return -1;
}
int PadEffectStop(PadEffect*) {
    return -1;
}
void PadEffectRelease(PadEffect*) {}
int PadReadState(PadDevice*, int[6], int[2], unsigned[4], unsigned char[32]) {
    return -1;
}
int PadTestAttachVirtual(int, int, int) {
    return -1;
}
void PadTestDetachAll() {}
int PadTestSetVirtual(PadDevice*, int, int, int, int) {
    return -1;
}
