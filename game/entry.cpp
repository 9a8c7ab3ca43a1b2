// The program entry of the game.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "game/game.h"

int main() {
    // The data folder sits beside the executable: work from there, as the
    // game did when started from its folder.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        char* slash = strrchr(exe, '/');
        if (slash) {
            *slash = '\0';
            if (chdir(exe[0] ? exe : "/") != 0) return -1;
        }
    }
    return GameEntry(nullptr);
}
