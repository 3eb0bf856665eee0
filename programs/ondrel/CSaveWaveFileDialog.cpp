// The studio's save-as-WAVE dialog and the document's command that opens it.
#include "programs/ondrel/CSaveWaveFileDialog.h"

#include <cstdio>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "programs/ondrel/CDialogPlayTime.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/resources/player_resources.h"

namespace {

// Runs a save dialog with a play range and a preview, then renders the song into the chosen file.
// The range trackbars write straight into the engine's start and end seconds, so DoModal saves
// both beforehand and puts them back however the dialog ends. The preview plays on a thread of its
// own, and a timer carries the engine's position back to the dialog. The preview must be stopped
// before the render starts, since both use the one engine.
const PlayerWaits kPreviewWaits{&WaitServingSentMessages, &WaitThreadServingSentMessages};

// Belongs to the preview thread once that has started. The path is a copy, so the thread never
// reads the dialog's own members.
struct PreviewJob {
  COndrelApp* app;
  std::string path;
};

}  // namespace

CSaveWaveFileDialog::CSaveWaveFileDialog(const char* fileName, CWnd* parent, std::string midiPath)
    : CExFileDialog(false, "*.wav", fileName, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
                    "WAVE ﾌｧｲﾙ (*.wav)|*.wav|すべてのﾌｧｲﾙ (*.*)|*.*||", parent),
      m_midiPath(std::move(midiPath)) {
  RegisterOndrelPlayerDialogs();
  m_flags |= OFN_ENABLETEMPLATE;
  m_ofn.templateId = IDD;
}

CSaveWaveFileDialog::~CSaveWaveFileDialog() { OnPreviewStop(); }

// Both kinds of slash count as separators, and only the last dot is cut: "C:\midi\a.b.mid" gives
// "a.b.wav". A dot in first place is kept, so ".mid" becomes ".mid.wav" and not a bare ".wav".
std::string CSaveWaveFileDialog::WaveNameFor(const std::string& songPath) {
  const size_t separator = songPath.find_last_of("/\\");
  std::string name =
      separator == std::string::npos || separator == 0 ? songPath : songPath.substr(separator + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name + ".wav";
}

// Minutes are not carried into hours: 75 gives "01:15" and 3661 gives "61:01".
std::string CSaveWaveFileDialog::Clock(int seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

CSliderCtrl* CSaveWaveFileDialog::Trackbar(UINT id) const { return static_cast<CSliderCtrl*>(GetDlgItem(id)); }

BOOL CSaveWaveFileDialog::OnInitDialog() {
  CExFileDialog::OnInitDialog();
  length_ = Engine.SongSeconds;
  SetDlgItemText(IDC_POSITION_LABEL, "00:00");
  SetDlgItemText(IDC_START_LABEL, "00:00");
  SetDlgItemText(IDC_END_LABEL, Clock(length_));
  for (UINT id : {IDC_START, IDC_END}) {
    if (CSliderCtrl* bar = Trackbar(id)) {
      bar->SetPageSize(10);
      bar->SetTicFreq(10);
      bar->SetRange(0, length_, true);
    }
  }
  // The position comes after the range, because a trackbar limits its position to the range it has
  // at that moment.
  if (CSliderCtrl* end = Trackbar(IDC_END)) end->SetPos(length_);
  if (CSliderCtrl* position = Trackbar(IDC_POSITION)) position->SetRange(0, length_, true);
  Engine.StartSecond = 0;
  // An end of 0 stands for the end of the song, which is why the end label and trackbar show the
  // full length here.
  Engine.EndSecond = 0;
  // No position equals -1, so the first timer tick fills in the label even at second 0.
  remembered_ = -1;
  return true;
}

// A null trackbar gives id 0, which matches no branch, so bar is not used then. The position
// trackbar only posts a seek, and only while a player exists.
void CSaveWaveFileDialog::OnHScroll(CWnd* trackbar) {
  const UINT id = trackbar ? UINT(trackbar->GetDlgCtrlID()) : 0;
  auto* bar = static_cast<CSliderCtrl*>(trackbar);
  if (id == IDC_POSITION) {
    if (Engine.PlayerThread.load()) PostPlayCommand(CmdSeekTo, bar->GetPos());
  } else if (id == IDC_START) {
    SetDlgItemText(IDC_START_LABEL, Clock(bar->GetPos()));
    Engine.StartSecond = bar->GetPos();
  } else if (id == IDC_END) {
    SetDlgItemText(IDC_END_LABEL, Clock(bar->GetPos()));
    // The far right is stored as 0, the engine's mark for "to the end": in a song of 180 seconds,
    // 179 is stored as 179 but 180 as 0.
    Engine.EndSecond = bar->GetPos() == length_ ? 0 : bar->GetPos();
  }
}

uint32_t CSaveWaveFileDialog::PreviewThreadProc(void* argument) {
  auto* job = static_cast<PreviewJob*>(argument);
  SetFpuChopRounding();
  Engine.PlayerEvent->Set();
  job->app->PlayFile(job->path);
  Engine.PlayerEvent->Set();
  // Cleared only after PlayFile has returned; until then OnPreviewPlay refuses to start another
  // preview.
  Engine.PlayerThread = nullptr;
  delete job;
  return 0;
}

void CSaveWaveFileDialog::OnPreviewPlay() {
  ReapPlayer(&preview_);
  COndrelApp* app = OndrelApp();
  if (!app || Engine.PlayerThread.load()) return;
  // timer_ stays false when SetTimer fails, so the next preview tries again.
  if (!timer_) timer_ = SetTimer(kPositionTimer, 50) != 0;
  auto* job = new PreviewJob{app, m_midiPath};
  // The thread deletes the job at its end; if no thread was started, it has to be deleted here.
  if (!StartPlayer(&preview_, kPreviewWaits, &PreviewThreadProc, job, THREAD_PRIORITY_ABOVE_NORMAL)) delete job;
}

// Reached from the stop button, WM_DESTROY, DoModal and the destructor, so a repeated call must do
// no harm: without a preview or a timer it does nothing more. The button is disabled while the
// player is being stopped.
void CSaveWaveFileDialog::OnPreviewStop() {
  ReapPlayer(&preview_);
  if (preview_) {
    if (CWnd* button = GetDlgItem(IDC_PREVIEW_STOP)) button->EnableWindow(false);
    StopPlayer(&preview_, false, kPreviewWaits);
    if (CWnd* button = GetDlgItem(IDC_PREVIEW_STOP)) button->EnableWindow(true);
  }
  if (timer_ && GetSafeHwnd()) KillTimer(kPositionTimer);
  timer_ = false;
}

void CSaveWaveFileDialog::OnTimer() {
  const int position = Engine.PositionSeconds;
  // Ticks come every 50 ms but the position is in whole seconds, so a tick within the same second
  // redraws nothing.
  if (position == remembered_) return;
  if (CSliderCtrl* bar = Trackbar(IDC_POSITION)) bar->SetPos(position);
  SetDlgItemText(IDC_POSITION_LABEL, Clock(position));
  remembered_ = position;
}

LRESULT CSaveWaveFileDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // A WM_COMMAND may also be a question about a command's state, which must not start or stop
      // anything.
      if (!CommandStateQuery(wParam, lParam) && HIWORD(wParam) == BN_CLICKED) {
        if (CommandId(wParam) == IDC_PREVIEW_PLAY) {
          OnPreviewPlay();
          return 1;
        }
        if (CommandId(wParam) == IDC_PREVIEW_STOP) {
          OnPreviewStop();
          return 1;
        }
      }
      break;
    case WM_HSCROLL:
      OnHScroll(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));
      break;
    case WM_TIMER:
      if (wParam == kPositionTimer) {
        OnTimer();
        return 0;
      }
      break;
    case WM_DESTROY:
      // Done before the base class sees the message, while the window and its buttons still exist.
      OnPreviewStop();
      break;
    default:
      break;
  }
  return CExFileDialog::HandleMessage(message, wParam, lParam);
}

INT_PTR CSaveWaveFileDialog::DoModal() {
  const int savedStart = Engine.StartSecond, savedEnd = Engine.EndSecond;
  m_report = WaveExportReport{};
  const INT_PTR result = CExFileDialog::DoModal();
  OnPreviewStop();
  if (result == IDOK) {
    const std::string target = GetPathName();
    if (!AcceptPlayRange(parent_, Engine.StartSecond, Engine.EndSecond) ||
        !MayWrite(parent_, target, m_midiPath, kOndrelTitle)) {
      m_report.outcome = WaveExportOutcome::Refused;
    } else if (COndrelApp* app = OndrelApp()) {
      // The render is the studio's own PlayFile, from the dialog's start to its end.
      std::string title = app->PlayerDocument() ? app->PlayerDocument()->GetTitle() : std::string();
      // The engine gets only a pointer to the characters, so the string must outlive this call.
      static std::string suffix;
      suffix = " - " + title + " - " + kOndrelTitle;
      Engine.TitleSuffix = suffix.c_str();
      m_report = RunWaveExport(parent_, m_midiPath, target, &RenderReachedEnd);
    }
  }
  Engine.StartSecond = savedStart;
  Engine.EndSecond = savedEnd;
  return result;
}

// ---- the document's command -------------------------------------------------------------------
void COndrelDoc::OnSaveWave() {
  const std::string path = m_pMidiList ? m_pMidiList->GetSelectedPath(false) : std::string();
  if (path.empty()) return;
  CSaveWaveFileDialog dialog(CSaveWaveFileDialog::WaveNameFor(path).c_str(), AfxGetMainWnd(), path);
  COndrelApp* app = OndrelApp();
  // Read before OnStop, which would make the answer false. The stop itself must precede the
  // dialog, because a preview does not start while the engine has a player.
  const bool ran = app && app->Playing();
  if (app) app->OnStop();
  dialog.DoModal();
  m_lastWaveExport = dialog.m_report;
  if (ran && app->PlayAuto) app->PlayResumed();
}
