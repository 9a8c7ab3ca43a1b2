// Tests run headless: the dummy video and audio drivers unless the caller
// chose others. Set here, before any test starts, because ctest's per-test
// environment keeps only the first variable of the list it is given.
#include <cstdlib>

namespace {

const int g_headless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return 0;
}();

}  // namespace
