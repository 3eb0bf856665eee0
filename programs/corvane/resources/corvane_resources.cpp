// Corvane's resources: menus, accelerators, strings, toolbars, dialog templates, and the
// bitmaps and icons, drawn here in code.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/ui/dialog_shorthands.h"
#include "programs/common/CAboutBox.h"
#include "programs/common/CDialogCurrentTone.h"
#include "programs/common/CDialogFileInformation.h"
#include "programs/common/resources/panel_bitmaps.h"
#include "programs/common/resources/shell_resources.h"
#include "programs/common/wave_export.h"
#include "programs/corvane/resources/corvane_icon.h"
#include "programs/corvane/resources/corvane_ids.h"

namespace corvane {
namespace {

// The shared dialogs' classes know their templates by these numbers.
static_assert(CAboutBox::IDD == IDD_ABOUTBOX);
// A number changed on one side alone stops the build here. Otherwise the template would be stored
// under a number the dialog class does not ask for, or the class would look up controls its
// template does not hold.
static_assert(CDialogWaveProgress::IDD == IDD_WAVE_PROGRESS &&
              CDialogWaveProgress::IDC_FILE_NAME == IDC_WAVE_FILE_NAME &&
              CDialogWaveProgress::IDC_PROGRESS == IDC_WAVE_PROGRESS);
static_assert(CDialogCurrentTone::IDD == IDD_CURRENT_TONE && CDialogCurrentTone::IDC_TEXT == IDC_TONE_TEXT &&
              CDialogCurrentTone::IDC_LIST_KIND == IDC_TONE_LIST_KIND &&
              CDialogCurrentTone::IDC_UPDATE == IDC_TONE_UPDATE &&
              CDialogCurrentTone::IDC_UPDATE_AUTO == IDC_TONE_UPDATE_AUTO);
static_assert(CDialogFileInformation::IDD == IDD_FILE_INFORMATION &&
              CDialogFileInformation::IDC_TEXT == IDC_INFORMATION_TEXT);

// ---- pictures --------------------------------------------------------------------------------
QImage Blank(int w, int h) {
  // The pixels of a new QImage are uninitialised, so the fill has to come before any painting.
  // What stays unpainted keeps alpha 0 and lets the button's background through.
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// Draws inside the cell whose left edge is x: a tab in rows 4 and 5, then the body from row 6. The
// outline is given as 14 x 8 for a fill of 15 x 9 because QPainter adds the pen's width to a
// stroked rectangle.
void Folder(QPainter& p, int x, const QColor& c) {
  p.fillRect(x + 2, 4, 6, 2, c.darker(120));
  p.fillRect(x + 2, 6, 15, 9, c);
  p.setPen(c.darker(160));
  p.drawRect(x + 2, 6, 14, 8);
}

void Page(QPainter& p, int x, const QColor& lines) {
  p.fillRect(x + 4, 1, 12, 15, Qt::white);
  p.setPen(Ink());
  p.drawRect(x + 4, 1, 11, 14);
  // Text lines at y = 4, 7, 10 and 13, clear of the page's outline.
  for (int y = 4; y < 14; y += 3) p.fillRect(x + 6, y, 8, 1, lines);
}

// Images of 20 x 17 in the order of the main toolbar's buttons (32796, the Play button's
// picture while playing, last).
QImage MainToolBarStrip() {
  // Thirteen cells: four drawn here, seven transport buttons, the about button and the playing
  // picture. Separators in the toolbar's list have no cell. A button added there needs its picture
  // at the same place here and a higher count.
  constexpr int kW = 20, kH = 17;
  QImage strip = Blank(kW * 13, kH);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(40, 80, 170), green(30, 150, 60);
  int x = 0;
  Folder(p, x, QColor(230, 190, 80));  // open
  x += kW;
  p.fillRect(x + 3, 2, 14, 13, QColor(70, 90, 160));  // save as WAVE: a disk with a wave
  p.fillRect(x + 6, 2, 8, 5, Qt::white);
  // Twelve columns, x + 4 to x + 15. int() cuts toward zero, so the sine moves a column by at most
  // 2 pixels: i = 2 gives 3 * 0.97 = 2.9, cut to 2, and y = 9; i = 5 gives y = 13. The wave thus
  // stays inside the disk.
  for (int i = 0; i < 12; ++i)
    p.fillRect(x + 4 + i, 11 - int(3 * std::sin(i * 0.9)), 1, 2, QColor(255, 220, 90));
  x += kW;
  Page(p, x, blue);  // open play list
  Triangle(p, x + 1, 9, 5, 7, true, green);
  x += kW;
  Page(p, x, blue);  // save play list
  p.fillRect(x + 1, 10, 6, 6, QColor(70, 90, 160));
  // The transport pictures start one cell after the last one drawn, at x = 80. The x handed back
  // is where the last two pictures go on.
  x = DrawTransportButtons(p, x + kW);
  DrawAboutAndPlayingButtons(p, x, p.font());
  return strip;
}

// Labels in the order of the command bar's buttons.
QImage CommandBarStrip() {
  return CommandBarLabels({"SET", "CH", "REV", "CHO", "DRM", "RPT", "RND", "INT", "TST", "TON", "INF"});
}

// Coordinates are laid out on a 32 x 32 grid and scaled, so one drawing serves any size.
QImage NoteIcon(int size) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // For example 16 gives s = 0.5, and the stems, 2 units wide, come out 1 pixel wide.
  const double s = size / 32.0;
  p.setBrush(QColor(40, 80, 170));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1 * s, 1 * s, 30 * s, 30 * s), 6 * s, 6 * s);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(7 * s, 19 * s, 9 * s, 7 * s));
  p.drawEllipse(QRectF(18 * s, 16 * s, 9 * s, 7 * s));
  // Each stem ends near the middle height of its note head, flush with the head's right edge; the
  // beam drawn last joins the two.
  p.fillRect(QRectF(14 * s, 6 * s, 2 * s, 17 * s), Qt::white);
  p.fillRect(QRectF(25 * s, 4 * s, 2 * s, 16 * s), Qt::white);
  p.fillRect(QRectF(14 * s, 5 * s, 13 * s, 3 * s), Qt::white);
  return image;
}

// Functions without parameters, as the picture table below takes their addresses; each fixes one
// size.
QImage AppIcon() { return NoteIcon(32); }
QImage TrayIcon() { return NoteIcon(16); }

// ---- tables ------------------------------------------------------------------------------------
ResourceTable MakeTable() {
  ResourceTable t;
  // Shared by the settings menu and the panel's menu, so a new effect shows up in both.
  const std::vector<MenuItemTemplate> effects = {
      {"リバーブ", ID_REVERB, {}}, {"コーラス", ID_CHORUS, {}}, {"ドラムパワー", ID_DRUM_POWER, {}}};
  const MenuItemTemplate sep{nullptr, 0, {}};
  const MenuItemTemplate channels{"MIDI チャネル...", ID_MIDI_CHANNEL, {}};
  std::vector<MenuItemTemplate> view = BarItems();
  view.insert(view.end(), {{"演奏リスト", ID_VIEW_PLAYLIST, {}},
                           sep,
                           {"発音テスト...", ID_SOUND_TEST, {}},
                           sep,
                           {"現在の音色...", ID_CURRENT_TONE, {}},
                           {"ファイル情報...", ID_FILE_INFORMATION, {}}});
  t.menus[IDR_MAINFRAME] = {
      {"ファイル(&F)", 0, FileItems({{"WAVE ﾌｧｲﾙとして保存...", ID_SAVE_AS_WAVE, {}}})},
      {"再生(&P)", 0, TransportItems()},
      {"表示(&V)", 0, view},
      {"設定", 0, SettingsItems(channels, effects, MovementItems())},
      HelpMenu("ﾄﾋﾟｯｸの検索\tF1", "ﾊﾞｰｼﾞｮﾝ情報(&A)..."),
  };
  // A context menu has no bar: its items hang under a single unnamed entry.
  t.menus[IDR_PANEL_MENU] = {
      {"", 0,
       PanelMenuItems({{"WAVE ﾌｧｲﾙとして保存...", ID_SAVE_AS_WAVE, {}}}, channels, effects,
                      {{"発音テスト...", ID_SOUND_TEST, {}},
                       sep,
                       {"現在の音色...", ID_CURRENT_TONE, {}},
                       {"ファイル情報...", ID_FILE_INFORMATION, {}}})}};
  t.accelerators[IDR_MAINFRAME] = MainAccelerators();
  // Command strings hold two texts split by a newline, the long prompt first and the short name
  // after it.
  t.strings = {
      {IDR_MAINFRAME, "Corvane"},
      {IDS_TITLE_PANE,
       "                                                                                               "},
      {ID_SAVE_AS_WAVE, "選択中の MIDI ﾌｧｲﾙを WAVE ﾌｧｲﾙとして保存\nWAVE ﾌｧｲﾙとして保存"},
      {ID_MIDI_CHANNEL, "MIDI チャネルの割り当てを行います\nMIDI チャネル"},
      {ID_DRUM_POWER, "ドラムパワーのエフェクトを有効にします\nドラムパワー"},
      {ID_FILE_INFORMATION, "再生中の MIDI ファイル情報を表示します\nファイル情報"},
      {ID_SOUND_TEST, "発音テストを行います\n発音テスト"},
      {ID_CURRENT_TONE, "現在使用している音色を表示します\n現在の音色"},
  };
  // Has to follow the assignment above, which replaces the whole map and would drop strings added
  // earlier.
  AddSharedStrings(t.strings);
  // Picture strip, cell width, cell height, then the buttons. Pictures are counted without the
  // separators: ID_OPEN_PLAYLIST is the fifth entry but the third button, so its picture starts at
  // x = 40.
  t.toolbars[IDR_MAINFRAME] = {
      IDB_MAINTOOLBAR,
      20,
      17,
      {ID_FILE_OPEN, ID_SEPARATOR, ID_SAVE_AS_WAVE, ID_SEPARATOR, ID_OPEN_PLAYLIST, ID_SAVE_PLAYLIST,
       ID_SEPARATOR, ID_PREVIOUS, ID_REWIND, ID_PLAY, ID_PAUSE, ID_STOP, ID_FORWARD, ID_NEXT, ID_SEPARATOR,
       ID_APP_ABOUT, ID_PLAYING_PICTURE}};
  t.toolbars[IDR_COMMANDBAR] = {IDB_COMMANDBAR,
                                16,
                                8,
                                {ID_SETTINGS, ID_MIDI_CHANNEL, ID_SEPARATOR, ID_REVERB, ID_CHORUS,
                                 ID_DRUM_POWER, ID_SEPARATOR, ID_REPEAT, ID_RANDOM, ID_INTRO, ID_SEPARATOR,
                                 ID_SOUND_TEST, ID_SEPARATOR, ID_CURRENT_TONE, ID_FILE_INFORMATION}};
  // The version macro must be a string literal, since it is joined to its neighbour at compile
  // time.
  t.dialogs[IDD_ABOUTBOX] = CAboutBox::Template("Corvane Version " VELMO_VERSION, "Sonvel");
  t.dialogs[IDD_WAVE_PROGRESS] = WaveProgressTemplate();
  t.dialogs[IDD_PANELBAR] = PanelBarTemplate(407, 366, 374);
  // The list fills the bar completely. With LVS_OWNERDATA it stores no rows and asks its owner for
  // the texts, so the play list is not held twice.
  t.dialogs[IDD_PLAYLISTBAR] = {nullptr,
                                0,
                                0,
                                407,
                                90,
                                WS_CHILD,
                                {{IDC_PLAYLIST, "SysListView32", "", 0, 0, 407, 90,
                                  WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                                      LVS_SHOWSELALWAYS | LVS_SINGLESEL}}};
  t.dialogs[IDD_CURRENT_TONE] = CDialogCurrentTone::Template();
  t.dialogs[IDD_FILE_INFORMATION] = CDialogFileInformation::Template();
  AddShellPictures(t, &MainToolBarStrip, &CommandBarStrip, &MakePanelPicture, &AppIcon, &TrayIcon);
  t.bitmaps[IDB_PORT_LAMPS] = &MakePortLampPicture;
  return t;
}

}  // namespace

QImage CorvaneIcon(int size) { return NoteIcon(size); }

void RegisterCorvaneResources() {
  // Built on the first call and alive until the program ends, so the pointer handed over stays
  // valid. Later calls pass the same table again.
  static const ResourceTable table = MakeTable();
  RegisterResources(&table);
}

}  // namespace corvane
