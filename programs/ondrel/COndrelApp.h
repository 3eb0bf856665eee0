// Ondrel's application object: the transport entry points that the document, the tone list
// and the dialogs call around every change of the banks, and the studio's own player, which
// walks the MIDI file list (not the engine's play list) and plays or renders each song as
// one output-mode open and close. User-interface thread, except PlayListLoop and PlayFile,
// which run on the player thread and reach the list only through messages sent to it.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "engine/core/synth_engine.h"
#include "platform/kernel/threads.h"
#include "platform/ui/ui.h"
#include "programs/common/CShellApp.h"

class CMainFrame;
class COndrelDoc;
class CTreeListView;

// The application title: window titles and the captions of the studio's boxes.
constexpr char kOndrelTitle[] = "Ondrel";

class COndrelApp : public CShellApp {
 public:
  enum : UINT {
    ID_WAVE_OUTPUT = 32781,
    ID_NEXT_PLAY = 32783,
    ID_WAVE_DIRECTORY = 32788,
  };

  COndrelApp() : CShellApp("Ondrel") {}
  // Start-up: the ini file, the document template and the frame, then the engine, which
  // loads the configured configuration; one named on the command line is loaded again.
  BOOL InitInstance() override;
  int ExitInstance() override;
  CMainFrame* MainFrame() const;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Transport (ondrel_player.cpp).
  void OnPlay() override;
  void OnPause() override;
  void OnStop() override;
  void OnNext() override;
  void OnPrevious() override;
  void OnRewind() override;
  void OnForward() override;
  void OnFileOpen() override;
  void OnHelp() override;
  void OnAppAbout() override;
  void OnWaveDirectory();
  void OnWaveFileOutput();
  // Play with the resume request: at `position` (seconds), with Random off until there.
  void PlayResumed(int position);
  void PlayResumed() { PlayResumed(m_resumePosition); }
  bool Playing() const { return Engine.PlayerThread.load() != nullptr; }

  // The player thread (ondrel_player.cpp).
  bool StartPlayerThread(ThreadRoutine routine, void* argument, int priority);
  static uint32_t PlayerThreadProc(void* app);
  void PlayListLoop();
  // Opens the current output mode, plays (or renders) one song from StartSecond, closes.
  int PlayFile(const std::string& path);
  void UpdateTitle(const std::string& path);
  // The WAVE file a song renders to: WaveDirectory, its name without the extension, ".wav".
  std::string WaveOutputPath(const std::string& song) const;
  // [Movement] WaveDirectory and NextPlay; WaveDirectory defaults to the program folder's
  // "Wave", or "Wave" beside the ini file when that is not writable.
  void LoadPlayerSettings();
  void SavePlayerSettings();

  // The document whose file list the player walks; the frame's switches until the frame holds them.
  COndrelDoc* PlayerDocument() const;
  CTreeListView* FileList() const;

  int Repeat = 0;
  int Random = 0;
  int Intro = 0;
  std::string WaveDirectory;
  int NextPlay = 1;
  int WaveFileOutput = 0;  // not saved
  int EngineReady = 0;  // from a successful engine start until exit
  std::atomic<int> m_selecting{0};  // the player thread is moving the list's selection
  int m_resumeRequest = 0;
  int m_resumePosition = 0;
  COndrelDoc* m_playerDoc = nullptr;  // set when the engine is ready

 private:
  // One song rendered to its WAVE file: into a temporary file beside it, renamed over it
  // only when the song (or its range) was rendered to the end.
  int RenderFile(const std::string& path);
  // Asks the list window (from the player thread) to move its selection; the new path.
  std::string MoveSelection(int how);
  ThreadHandle playerHandle_ = nullptr;
  bool stopping_ = false;
  std::map<std::string, std::string> renderedNames_;  // WAVE file written by this walk -> its song
};

// The running application, or null (tests that build a document alone).
COndrelApp* OndrelApp();
// Stops the player around a change of the banks; Restart plays again with the resume
// request when it ran before and PlayAuto is on.
class PlayerPause {
 public:
  PlayerPause();
  void Restart();

 private:
  bool ran_ = false;
};
