// The MIDI files of the current folder, as the players' Play with an empty list takes
// them: every "*.mid" there, in the order of a sorting list box, as full paths.
// User-interface thread (the list box is a window).
#pragma once
#include <string>
#include <vector>

std::vector<std::string> MidiFilesOfCurrentFolder();
