// The browser build's sound output in a page: the mixer's frames go to Web
// Audio. Under node nothing plays them.
#pragma once

#include <cstdint>

// Hands frames of mixed sound (16-bit, channels 1 or 2 interleaved, at rate
// frames a second) to the page's output, which plays them from the first key
// or click on (browsers start sound only then). Also keeps the largest
// absolute sample mixed so far (window.qv.audioPeak in a page).
void AudioOutWebFeed(const int16_t* samples, int frames, int channels, int rate);

// The largest absolute sample fed so far.
int AudioOutWebPeak();
