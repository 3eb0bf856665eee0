// Tambrin's application object (one static instance): start-up with the command line and
// the ini file, the main frame, the binding to the driver library, the transport that
// starts, pauses, stops and steps the player thread, and the exit that stops the player,
// gives the server reference back and writes the recent-file list. User-interface thread;
// the player thread is only told things through its mailbox and resume event.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/common/CShellApp.h"
#include "programs/tambrin/driver_binding.h"
#include "programs/tambrin/midi_out_player.h"

class CMainFrame;

class CTambrinApp : public CShellApp {
 public:
  CTambrinApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL OnIdle(LONG count) override;
  BOOL OpenDocumentFile(const char* path) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The transport in the toolbar's order, then the File and Help commands.
  void OnPrevious() override;
  void OnRewind() override;
  void OnPlay() override;
  void OnPause() override;
  void OnStop() override;
  void OnForward() override;
  void OnNext() override;
  void OnFileOpen() override;
  void OnAppAbout() override;
  void OnHelp() override;
  void UpdateTitle();
  bool SetPlayListEntry(int index, const char* path);
  // Replaces the play list with these files, refreshes title and panel, and plays with
  // PlayAuto (from `start` when it is an entry).
  void TakePlayList(const StringList& files, int start = -1);
  bool Playing() const { return player.IsRunning(); }
  int CallDriver(uint32_t code, void* buffer) { return driver.CallDriver(code, buffer); }

  CMainFrame* MainFrame() const;

  MidiOutPlayer player;
  int m_chosenEntry = 0;
  DriverBinding driver;
  bool m_serverExistedAtStart = false;
  int m_running = 0;
  // Where the player sends its MIDI; the platform's devices unless a test sets another.
  MidiOutBackend* m_backend = nullptr;

 private:
  void FillPlayListFromCurrentDirectory();
};

extern CTambrinApp theApp;
// Sent to the main frame when the driver's first status has been read (off this thread).
constexpr UINT WM_DRIVER_BOUND = 0x8001;  // WM_APP + 1
// Posted by the player thread when a song starts; the title follows it.
constexpr UINT WM_SONG_STARTED = 0x8002;
// What the first driver call read; valid once the binding is ready.
const DriverStatusRecord& FirstDriverStatus();
