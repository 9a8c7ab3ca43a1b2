// What the game shows of its state outside the window after each frame: a
// page keeps it in window.qv for its scripts; natively nothing.
#pragma once

// After the present of pass (scene and score from the game's state); ended
// is 1 once the loop has ended.
void PageShowState(int pass, int ended);
