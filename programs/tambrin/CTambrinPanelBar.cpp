/*
 * Draws the player's counters and the driver's status on the panel picture and passes slider moves
 * back to them. UpdateDisplay refreshes the frame's status record through theApp.CallDriver, then
 * draws by comparing it with the m_shown values and the meter states; RedrawAll resets those so
 * that the next pass starts afresh. The volume travels the other way, through the same record. The
 * context menu is cut down or extended each time, according to where it was opened.
 */
#include "programs/tambrin/CTambrinPanelBar.h"

#include <QAction>
#include <QFont>
#include <QMenu>

#include "programs/common/device_canvas.h"
#include "programs/tambrin/CMainFrame.h"
#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/platform_midi_out.h"
#include "programs/tambrin/resources/tambrin_ids.h"

using namespace tambrin;
using namespace tambrin_panel;

void CTambrinPanelBar::LoadPictures() {
  m_bmpBackground.LoadBitmap(IDB_PANEL);
  // The background stays selected in its own device context, which UpdateDisplay hands to the
  // canvas on each pass.
  m_dcBackground.SelectObject(&m_bmpBackground);
  m_bmpToneMeter.LoadBitmap(IDB_TONE_METER);
  m_bmpDrumMeter.LoadBitmap(IDB_DRUM_METER);
  m_bmpOutputMeter.LoadBitmap(IDB_OUTPUT_METER);
}

void CTambrinPanelBar::OnSeekSlider(int seconds) {
  // Set even when nothing plays, so that the next UpdateDisplay sees a changed position and moves
  // the counters.
  theApp.player.positionSeconds = seconds;
  if (theApp.Playing()) theApp.player.Post(CmdSeekTo, seconds);
}

void CTambrinPanelBar::SetVolume(int volume) {
  ShowVolume(volume);
  // Without a frame there is no status record to send, so only the slider and its text change.
  if (!m_pOwnerFrame) return;
  m_pOwnerFrame->m_status.Amplification = volume;
  // The whole record is written, not just the amplification: the other fields go back as they were
  // last read.
  theApp.CallDriver(kSetStatus, &m_pOwnerFrame->m_status);
}

void CTambrinPanelBar::UpdateDisplay() {
  if (!m_wndPicture.GetSafeHwnd() || !m_pOwnerFrame) return;
  DriverStatusRecord& status = m_pOwnerFrame->m_status;
  // If no answer comes in time the record keeps its earlier contents, and the meters below are
  // drawn from those.
  theApp.CallDriver(kGetStatus, &status);
  CClientDC dc(&m_wndPicture);
  CRect client;
  m_wndPicture.GetClientRect(&client);
  const int bottom = client.bottom;
  CBitmap* const pictures[4] = {&m_bmpBackground, &m_bmpToneMeter, &m_bmpDrumMeter, &m_bmpOutputMeter};
  DeviceCanvas canvas(&dc, &m_dcBackground, &m_dcGlyph, pictures, 4);

  const MidiOutPlayer& player = theApp.player;
  const int position = player.positionSeconds;
  // Song number, count and length are drawn only in this block. A change in them while the
  // position stands still shows up only after RedrawAll, which is why the play-list commands call
  // it.
  if (position != m_shownPosition) {
    m_shownPosition = position;
    const PanelCounters c =
        CountersOf(player.playList.list.count, player.playList.current, position, player.songSeconds);
    const int y = bottom - panel::kCounterRise;
    DrawDigits(canvas, kSongX, y, c.song, 4);
    DrawDigits(canvas, kCountX, y, c.count, 4);
    DrawDigits(canvas, kPositionMinutesX, y, c.positionMinutes, 2);
    DrawDigits(canvas, kPositionSecondsX, y, c.positionSeconds, 2);
    DrawDigits(canvas, kLengthMinutesX, y, c.lengthMinutes, 2);
    DrawDigits(canvas, kLengthSecondsX, y, c.lengthSeconds, 2);
    if (auto* seek = static_cast<CSliderCtrl*>(GetDlgItem(IDC_SEEK_SLIDER))) {
      // The range goes first, because a slider holds its position within the range it has at that
      // moment.
      seek->SetRangeMax(player.songSeconds, false);
      seek->SetPos(position);
    }
  }
  // The right meter stands 9 pixels beside the left one: x is 311 for side 0 and 320 for side 1.
  const int outputs[2] = {status.outputLeft, status.outputRight};
  for (int side = 0; side < 2; ++side)
    PanelDisplay::DrawMeter(canvas, m_output[side], outputs[side], kOutputX + 9 * side, bottom,
                            PanelCanvas::OutputMeter, panel::kOutputPeak);
  for (int i = 0; i < 32; ++i) {
    // Bit i of the mask belongs to part i: with a mask of 0x200 only part 9 gets the drum picture
    // and the drum peak.
    const bool drums = (status.DrumChannelMask >> i) & 1;
    PanelDisplay::DrawMeter(canvas, m_parts[i], status.partLevels[i], panel::ChannelMeterX(i), bottom,
                            drums ? PanelCanvas::DrumMeter : PanelCanvas::ToneMeter,
                            drums ? panel::kDrumPeak : panel::kTonePeak);
  }
  if (status.voices != m_shownVoices) {
    m_shownVoices = status.voices;
    DrawDigits(canvas, kVoicesX, bottom - panel::kCounterRise, status.voices, 3);
  }
  // Drawn only when the peak rises; a lower value appears after RedrawAll has put the shown peak
  // back to -1.
  if (status.PeakVoices > m_shownPeakVoices) {
    m_shownPeakVoices = status.PeakVoices;
    DrawDigits(canvas, kPeakVoicesX, bottom - panel::kCounterRise, status.PeakVoices, 3);
  }
}

void CTambrinPanelBar::RedrawAll() {
  // -1 lies below every real position and voice count, so each comparison in UpdateDisplay finds a
  // difference, even for 0.
  m_shownPosition = m_shownVoices = m_shownPeakVoices = -1;
  for (PanelDisplay::Meter& m : m_output) m = PanelDisplay::Meter{};
  for (PanelDisplay::Meter& m : m_parts) m = PanelDisplay::Meter{};
  UpdateDisplay();
}

void CTambrinPanelBar::OnContextMenu(CPoint point, bool fromTray) {
  TrackPanelMenu(point, [fromTray](CMenu& menu) { AdjustPanelMenu(menu, fromTray); });
}

void CTambrinPanelBar::AdjustPanelMenu(CMenu& menu, bool fromTray) {
  CMenu* popup = &menu;
  // Over the panel: no volume control, audio properties or device choice, unless the desktop
  // has no notification area, where the panel's menu is the only way to choose the device.
  if (!fromTray && SystemTrayAvailable()) {
    // Items go from the end, so the positions of those that stay do not shift.
    while (popup->GetMenuItemCount() > kTrayOnlyItems)
      popup->DeleteMenu(UINT(popup->GetMenuItemCount() - 1), MF_BYPOSITION);
  } else if (CMenu* devices = popup->GetSubMenu(kDevicePopupPosition)) {
    const std::vector<std::string> names = MidiOutDeviceNames();
    for (size_t n = 0; n < names.size() && n < kMaxListedDevices; ++n)
      devices->AppendMenu(MF_STRING, ID_MIDI_DEVICE0 + UINT(n), names[n].c_str());
    // The device the mapper prefers is the default item.
    uint32_t preferred = 0;
    // The call fills in the index before it is compared. With three devices, index 2 gives
    // ID_MIDI_DEVICE0 + 2; with two devices, or when the call fails, the mapper's item is taken.
    const UINT preferredId =
        PlatformMidiOutBackend().GetPreferredDevice(&preferred) && preferred < names.size()
            ? ID_MIDI_DEVICE0 + preferred
            : ID_MIDI_MAPPER;
    // Each menu has its own default: the volume control in the popup, the preferred device in the
    // submenu. This must follow the appending above, or the device items would not be there to
    // match.
    for (QMenu* menus : {popup->Menu(), devices->Menu()})
      for (QAction* action : menus->actions())
        if (action->data().toUInt() == (menus == popup->Menu() ? UINT(ID_VOLUME_CONTROL) : preferredId)) {
          QFont f = action->font();
          f.setBold(true);
          action->setFont(f);
        }
  }
}
