// Natively the game's state is read from its trace, not shown elsewhere.
#include "game/page_state.h"

void PageShowState(int, int) {}
