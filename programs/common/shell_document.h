// What the players' command documents share: the environment page of the settings sheet
// filled from and applied to the frame and the application, and the dialogs that choose a
// play list to open or a file to save one into. User-interface thread.
#pragma once
#include <string>

#include "engine/runtime/runtime.h"
#include "platform/ui/ui.h"

class CDialogEnvironment;
class CDialogGeneral;
class CDialogMidiConfiguration;
class CDialogOutput;
class CShellApp;
class CShellFrame;

// The play-list files' filter of the file dialogs.
extern const char* const kPlayListFilter;

// The general, output and synthesis pages show the engine's settings (what every program's
// sheet has in common; each adds its own fields).
void LoadEnginePages(CDialogGeneral& general, CDialogOutput& output, CDialogMidiConfiguration& synthesis);
// What those pages say, into the engine: effects, output format, synthesis switches, and
// last the rate (instruments loaded again for a new rate take the switches). A list left
// without a choice, or a value the lists do not offer, keeps the current setting.
void ApplyEnginePages(const CDialogGeneral& general, const CDialogOutput& output,
                      const CDialogMidiConfiguration& synthesis);
// The environment page shows the frame's and the application's switches.
void LoadEnvironmentPage(CDialogEnvironment& page, const CShellFrame& frame, const CShellApp& app);
// The switches as the page left them: the tray icon comes or goes, and the priority follows.
void ApplyEnvironmentPage(const CDialogEnvironment& page, CShellFrame& frame, CShellApp& app);

// A play list chosen in the open dialog (with `flags`) and read into *entries; false when
// none was chosen, or (after a box of `boxStyle` saying so) when it names no MIDI file.
bool ChoosePlayList(CWnd* parent, DWORD flags, UINT boxStyle, StringList* entries);
// The file chosen in the save dialog (with `flags`) to write a play list into; empty when
// none was chosen.
std::string ChoosePlayListTarget(CWnd* parent, DWORD flags);
