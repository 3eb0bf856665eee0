// Tambrin's resources: menus, accelerators, strings, toolbars, dialog templates, and the
// bitmaps and icons, drawn here in code. The panel picture is cut from the player's panel
// picture: the counters, 32 channel meters and the two output meters.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "programs/common/resources/panel_bitmaps.h"
#include "programs/common/resources/shell_resources.h"
#include "programs/tambrin/CTambrinPanelBar.h"
#include "programs/tambrin/resources/tambrin_icon.h"
#include "programs/tambrin/resources/tambrin_ids.h"

namespace tambrin {
namespace {

QImage Strip(int w, int h, int n) {
  QImage strip(w * n, h, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  return strip;
}

// 20 x 17 images in the order of the main toolbar's buttons, 32801 last.
QImage MainToolBarStrip() {
  constexpr int kW = 20;
  QImage strip = Strip(kW, 17, 12);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(40, 80, 170), green(30, 150, 60);
  int x = 0;
  p.fillRect(x + 2, 4, 6, 2, QColor(190, 150, 60));  // open
  p.fillRect(x + 2, 6, 15, 9, QColor(230, 190, 80));
  x += kW;
  for (int i = 0; i < 2; ++i, x += kW) {  // open and save play list
    p.fillRect(x + 4, 1, 12, 15, Qt::white);
    p.setPen(Ink());
    p.drawRect(x + 4, 1, 11, 14);
    for (int y = 4; y < 14; y += 3) p.fillRect(x + 6, y, 8, 1, blue);
    if (i == 0)
      Triangle(p, x + 1, 9, 5, 7, true, green);
    else
      p.fillRect(x + 1, 10, 6, 6, blue);
  }
  x = DrawTransportButtons(p, x);
  DrawAboutAndPlayingButtons(p, x, QFont(QStringLiteral("DejaVu Sans")));
  return strip;
}

// Labels in the order of the command bar's buttons.
QImage CommandBarStrip() {
  return CommandBarLabels({"SET", "DRV", "REV", "CHO", "RPT", "RND", "INT", "VOL"});
}

// The player's picture with its channel meters cut after the second port and its output
// meters moved up beside them; the glyph row stays where it is.
QImage PanelPicture() {
  // Its counters stand a little further left than the player's, and its voice counts beside
  // the two ports' meters: their labels and the time's colons go where its digits are.
  using namespace tambrin_panel;
  const corvane::CounterPlaces places{kSongX,          kCountX,         kPositionMinutesX, kPositionSecondsX,
                                      kLengthMinutesX, kLengthSecondsX, kVoicesX,          kPeakVoicesX};
  const QImage full = corvane::MakePanelPicture(places).convertToFormat(QImage::Format_RGB32);
  QImage picture = full.copy(0, 0, 334, full.height());
  QPainter p(&picture);
  p.drawImage(306, 0, full, 600, 0, 28, full.height() - 12);
  return picture;
}

QImage NoteIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size / 32.0;
  p.setBrush(QColor(150, 60, 40));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1 * s, 1 * s, 30 * s, 30 * s), 6 * s, 6 * s);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(7 * s, 19 * s, 9 * s, 7 * s));
  p.fillRect(QRectF(14 * s, 5 * s, 2 * s, 18 * s), Qt::white);
  p.fillRect(QRectF(14 * s, 5 * s, 10 * s, 3 * s), Qt::white);
  return image;
}
QImage AppIcon() { return NoteIcon(32); }
QImage TrayIcon() { return NoteIcon(16); }

ResourceTable MakeTable() {
  ResourceTable t;
  const MenuItemTemplate sep{nullptr, 0, {}};
  const std::vector<MenuItemTemplate> effects = {{"リバーブ", ID_REVERB, {}}, {"コーラス", ID_CHORUS, {}}};
  const MenuItemTemplate driver{"Mirello ｺﾝﾌｨｸﾞﾚｰｼｮﾝ...", ID_DRIVER_CONFIGURE, {}};
  const std::vector<MenuItemTemplate> system = {{"ﾎﾞﾘｭｰﾑ ｺﾝﾄﾛｰﾙを開く(&O)", ID_VOLUME_CONTROL, {}},
                                                {"ｵｰﾃﾞｨｵ ﾌﾟﾛﾊﾟﾃｨの調整(&A)", ID_AUDIO_PROPERTIES, {}}};
  // Filled with the devices when the menu opens.
  const std::vector<MenuItemTemplate> devices = {{"Microsoft MIDI Mapper", ID_MIDI_MAPPER, {}}};
  t.menus[IDR_MAINFRAME] = {
      {"ファイル(&F)", 0, FileItems({})},
      {"再生(&P)", 0, PlayItems()},
      {"表示(&V)", 0, BarItems()},
      {"設定", 0, SettingsItems(driver, effects, system)},
      HelpMenu("ﾄﾋﾟｯｸの検索(&H)", "ﾊﾞｰｼﾞｮﾝ情報(Tambrin) (&A)..."),
  };
  std::vector<MenuItemTemplate> panelTail = system;
  panelTail.insert(panelTail.end(), {sep, {"MIDI 出力デバイス", 0, devices}});
  t.menus[IDR_PANEL_MENU] = {{"", 0, PanelMenuItems({}, driver, effects, panelTail)}};
  t.accelerators[IDR_MAINFRAME] = MainAccelerators();
  t.strings = {
      {IDR_MAINFRAME, "Tambrin"},
      {IDS_TITLE_PANE, "                                                  "},
      {ID_DRIVER_CONFIGURE, "Mirello の設定を行います\nMirello ｺﾝﾌｨｸﾞﾚｰｼｮﾝ"},
      {ID_VOLUME_CONTROL, "ボリューム コントロールを開きます\nボリューム コントロール"},
  };
  AddSharedStrings(t.strings);
  t.toolbars[IDR_MAINFRAME] = {
      IDB_MAINTOOLBAR,
      20,
      17,
      {ID_FILE_OPEN, ID_SEPARATOR, ID_OPEN_PLAYLIST, ID_SAVE_PLAYLIST, ID_SEPARATOR, ID_PREVIOUS, ID_REWIND,
       ID_PLAY, ID_PAUSE, ID_STOP, ID_FORWARD, ID_NEXT, ID_SEPARATOR, ID_APP_ABOUT, ID_PLAYING_PICTURE}};
  t.toolbars[IDR_COMMANDBAR] = {
      IDB_COMMANDBAR,
      16,
      8,
      {ID_SETTINGS, ID_DRIVER_CONFIGURE, ID_SEPARATOR, ID_REVERB, ID_CHORUS, ID_SEPARATOR, ID_REPEAT,
       ID_RANDOM, ID_INTRO, ID_SEPARATOR, ID_VOLUME_CONTROL}};
  t.dialogs[IDD_ABOUTBOX] = {
      "バージョン情報",
      0,
      0,
      180,
      52,
      WS_POPUP | WS_CAPTION | WS_SYSMENU,
      {{0, "STATIC", "#128", 10, 10, 20, 20, SS_ICON | WS_VISIBLE},
       {0, "STATIC", "Tambrin", 40, 10, 130, 8, SS_LEFT | WS_VISIBLE},
       {IDC_VERSION_TEXT, "STATIC", "", 40, 22, 130, 8, SS_LEFT | WS_VISIBLE},
       {IDOK, "BUTTON", "OK", 130, 32, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP}}};
  t.dialogs[IDD_PANELBAR] = PanelBarTemplate(239, 193, 206);
  AddShellPictures(t, &MainToolBarStrip, &CommandBarStrip, &PanelPicture, &AppIcon, &TrayIcon);
  return t;
}

}  // namespace

QImage TambrinIcon(int size) { return NoteIcon(size); }

void RegisterTambrinResources() {
  static const ResourceTable table = MakeTable();
  RegisterResources(&table);
}

}  // namespace tambrin
