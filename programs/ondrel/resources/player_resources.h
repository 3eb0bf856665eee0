// The templates of the studio's player dialogs: the play time (135), the save-as-WAVE
// dialog's extension (20640) and the progress window (137). Registered once, on first use.
#pragma once

void RegisterOndrelPlayerDialogs();
