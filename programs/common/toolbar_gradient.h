// The background of the player's gradient toolbars: row colours that run from the button
// face at the top to white at a third of the height and back towards the button face at
// the bottom. Pure functions, any thread.
#pragma once
#include <cstdint>

// Colour of row `row` (0 at the top) of a bar `height` pixels high, colours as 0x00BBGGRR.
uint32_t GradientRowColor(int row, int height, uint32_t buttonFace);
