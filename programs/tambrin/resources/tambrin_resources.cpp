// Tambrin's resources: menus, accelerators, strings, toolbars, dialog templates, and the
// bitmaps and icons, drawn here in code. The panel picture is cut from the player's panel
// picture: the counters, 32 channel meters and the two output meters.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "programs/common/resources/panel_bitmaps.h"
#include "programs/tambrin/CTambrinPanelBar.h"
#include "programs/tambrin/resources/tambrin_ids.h"

namespace tambrin {
namespace {

QColor Ink() { return QColor(32, 32, 48); }

void Triangle(QPainter& p, double x, double y, double w, double h, bool right, const QColor& c) {
  QPainterPath path;
  path.moveTo(right ? x : x + w, y);
  path.lineTo(right ? x + w : x, y + h / 2);
  path.lineTo(right ? x : x + w, y + h);
  path.closeSubpath();
  p.fillPath(path, c);
}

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
  p.fillRect(x + 3, 4, 2, 9, Ink());  // previous
  Triangle(p, x + 5, 4, 6, 9, false, Ink());
  Triangle(p, x + 11, 4, 6, 9, false, Ink());
  x += kW;
  Triangle(p, x + 3, 4, 7, 9, false, Ink());  // rewind
  Triangle(p, x + 10, 4, 7, 9, false, Ink());
  x += kW;
  Triangle(p, x + 6, 3, 9, 11, true, Ink());  // play
  x += kW;
  p.fillRect(x + 6, 4, 3, 9, Ink());  // pause
  p.fillRect(x + 11, 4, 3, 9, Ink());
  x += kW;
  p.fillRect(x + 5, 4, 9, 9, Ink());  // stop
  x += kW;
  Triangle(p, x + 3, 4, 7, 9, true, Ink());  // forward
  Triangle(p, x + 10, 4, 7, 9, true, Ink());
  x += kW;
  Triangle(p, x + 3, 4, 6, 9, true, Ink());  // next
  Triangle(p, x + 9, 4, 6, 9, true, Ink());
  p.fillRect(x + 15, 4, 2, 9, Ink());
  x += kW;
  p.setBrush(QColor(250, 250, 210));  // about
  p.setPen(Ink());
  p.drawEllipse(x + 3, 1, 14, 14);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(blue);
  p.drawText(QRect(x + 3, 1, 14, 14), Qt::AlignCenter, "?");
  x += kW;
  Triangle(p, x + 6, 3, 9, 11, true, green);  // playing
  return strip;
}

// 16 x 8 images in the order of the command bar's buttons.
QImage CommandBarStrip() {
  constexpr int kW = 16, kH = 8;
  const char* const labels[] = {"SET", "DRV", "REV", "CHO", "RPT", "RND", "INT", "VOL"};
  QImage strip = Strip(kW, kH, 8);
  QPainter p(&strip);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(7);
  f.setBold(true);
  f.setStretch(QFont::Condensed);
  p.setFont(f);
  p.setPen(Ink());
  for (int i = 0; i < 8; ++i) p.drawText(QRect(i * kW, 0, kW, kH), Qt::AlignCenter, labels[i]);
  return strip;
}

QImage VolumeLabel() {
  QImage image(28, 9, QImage::Format_RGB32);
  image.fill(QColor(240, 240, 240));
  QPainter p(&image);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(8);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Ink());
  p.drawText(image.rect(), Qt::AlignCenter, "VOL");
  return image;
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
  const std::vector<MenuItemTemplate> volume = {{"200%", ID_VOLUME_200, {}},
                                                {"100%", ID_VOLUME_100, {}},
                                                {" 75%", ID_VOLUME_75, {}},
                                                {" 50%", ID_VOLUME_50, {}},
                                                {" 25%", ID_VOLUME_25, {}}};
  const std::vector<MenuItemTemplate> effects = {{"リバーブ", ID_REVERB, {}}, {"コーラス", ID_CHORUS, {}}};
  const std::vector<MenuItemTemplate> play = {{"前曲\tCtrl+PageDown", ID_PREVIOUS, {}},
                                              {"再生\tCtrl+Insert", ID_PLAY, {}},
                                              {"一時停止\tCtrl+Home", ID_PAUSE, {}},
                                              {"停止\tCtrl+End", ID_STOP, {}},
                                              {"次曲\tCtrl+PageUp", ID_NEXT, {}},
                                              sep,
                                              {"リピート", ID_REPEAT, {}},
                                              {"ランダム", ID_RANDOM, {}},
                                              {"イントロ", ID_INTRO, {}}};
  // Filled with the devices when the menu opens.
  const std::vector<MenuItemTemplate> devices = {{"Microsoft MIDI Mapper", ID_MIDI_MAPPER, {}}};
  t.menus[IDR_MAINFRAME] = {
      {"ファイル(&F)",
       0,
       {{"開く(&O)...\tCtrl+O", ID_FILE_OPEN, {}},
        sep,
        {"演奏ﾘｽﾄを開く...", ID_OPEN_PLAYLIST, {}},
        {"演奏ﾘｽﾄの保存...", ID_SAVE_PLAYLIST, {}},
        sep,
        {"最近使ったﾌｧｲﾙ", ID_FILE_MRU_FILE1, {}},
        sep,
        {"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", ID_APP_EXIT, {}}}},
      {"再生(&P)", 0, play},
      {"表示(&V)",
       0,
       {{"ﾂｰﾙ ﾊﾞｰ(&T)", ID_VIEW_TOOLBAR, {}},
        {"ｽﾃｰﾀｽ ﾊﾞｰ(&S)", ID_VIEW_STATUS_BAR, {}},
        {"ﾊﾟﾈﾙ ﾊﾞｰ", ID_VIEW_PANELBAR, {}},
        {"ｺﾏﾝﾄﾞ ﾊﾞｰ", ID_VIEW_COMMANDBAR, {}}}},
      {"設定",
       0,
       {{"設定...", ID_SETTINGS, {}},
        {"Mirello ｺﾝﾌｨｸﾞﾚｰｼｮﾝ...", ID_DRIVER_CONFIGURE, {}},
        sep,
        {"ボリューム", 0, volume},
        {"エフェクト", 0, effects},
        sep,
        {"ﾎﾞﾘｭｰﾑ ｺﾝﾄﾛｰﾙを開く(&O)", ID_VOLUME_CONTROL, {}},
        {"ｵｰﾃﾞｨｵ ﾌﾟﾛﾊﾟﾃｨの調整(&A)", ID_AUDIO_PROPERTIES, {}}}},
      {"ヘルプ(&H)",
       0,
       {{"ﾄﾋﾟｯｸの検索(&H)", ID_HELP_FINDER, {}}, sep, {"ﾊﾞｰｼﾞｮﾝ情報(Tambrin) (&A)...", ID_APP_ABOUT, {}}}},
  };
  t.menus[IDR_PANEL_MENU] = {
      {"",
       0,
       {{"開く(&O)...\tCtrl+O", ID_FILE_OPEN, {}},
        sep,
        {"演奏ﾘｽﾄを開く...", ID_OPEN_PLAYLIST, {}},
        {"演奏ﾘｽﾄの保存...", ID_SAVE_PLAYLIST, {}},
        sep,
        {"設定...", ID_SETTINGS, {}},
        {"Mirello ｺﾝﾌｨｸﾞﾚｰｼｮﾝ...", ID_DRIVER_CONFIGURE, {}},
        sep,
        {"ボリューム", 0, volume},
        sep,
        {"エフェクト", 0, effects},
        sep,
        {"再生", 0, play},
        sep,
        {"ﾎﾞﾘｭｰﾑ ｺﾝﾄﾛｰﾙを開く(&O)", ID_VOLUME_CONTROL, {}},
        {"ｵｰﾃﾞｨｵ ﾌﾟﾛﾊﾟﾃｨの調整(&A)", ID_AUDIO_PROPERTIES, {}},
        sep,
        {"MIDI 出力デバイス", 0, devices}}},
  };
  t.accelerators[IDR_MAINFRAME] = {
      {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},  {FVIRTKEY, VK_F1, ID_HELP_FINDER},
      {FVIRTKEY | FCONTROL, VK_END, ID_STOP},    {FVIRTKEY | FCONTROL, VK_HOME, ID_PAUSE},
      {FVIRTKEY | FCONTROL, VK_INSERT, ID_PLAY}, {FVIRTKEY | FCONTROL, VK_NEXT, ID_PREVIOUS},
      {FVIRTKEY | FCONTROL, VK_PRIOR, ID_NEXT},
  };
  t.strings = {
      {IDR_MAINFRAME, "Tambrin"},
      {AFX_IDS_IDLEMESSAGE, "レディ"},
      {IDS_TITLE_PANE, "                                                  "},
      {ID_PREVIOUS, "一つ前の曲に戻ります\n前曲"},
      {ID_REWIND, "少し前に戻します\n戻し(押し続けてください)"},
      {ID_PLAY, "現在の曲を再生します\n再生"},
      {ID_PAUSE, "再生を一時停止します\n一時停止"},
      {ID_STOP, "再生を停止します\n停止"},
      {ID_FORWARD, "少し先に進みます\n進み(押し続けてください)"},
      {ID_NEXT, "一つ先の曲に進みます\n次曲"},
      {ID_FILE_OPEN, "既存のﾌｧｲﾙを開く\n開く"},
      {ID_HELP_FINDER, "ﾄﾋﾟｯｸの検索\nﾄﾋﾟｯｸの検索"},
      {ID_APP_ABOUT, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
      {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝを終了します\n終了"},
      {ID_SETTINGS, "設定を行います\n設定"},
      {ID_DRIVER_CONFIGURE, "Mirello の設定を行います\nMirello ｺﾝﾌｨｸﾞﾚｰｼｮﾝ"},
      {ID_REPEAT, "リピート再生を行います\nリピート"},
      {ID_RANDOM, "ランダム再生を行います\nランダム"},
      {ID_INTRO, "曲の先頭 5秒を再生します\nイントロ"},
      {ID_OPEN_PLAYLIST, "既存の演奏ﾘｽﾄを開く\n演奏ﾘｽﾄを開く"},
      {ID_SAVE_PLAYLIST, "現在のﾌｧｲﾙ一覧を演奏ﾘｽﾄとして保存\n演奏ﾘｽﾄの保存"},
      {ID_REVERB, "リバーブのエフェクトを有効にします\nリバーブ"},
      {ID_CHORUS, "コーラスのエフェクトを有効にします\nコーラス"},
      {ID_VOLUME_CONTROL, "ボリューム コントロールを開きます\nボリューム コントロール"},
  };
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
  t.dialogs[IDD_PANELBAR] = {
      nullptr,
      0,
      0,
      239,
      61,
      WS_CHILD,
      {{IDC_PANEL_PICTURE, "STATIC", "#101", 4, 2, 193, 49, SS_BITMAP | WS_VISIBLE},
       {IDC_SEEK_SLIDER, "msctls_trackbar32", "", 2, 49, 197, 11, TBS_NOTICKS | TBS_FIXEDLENGTH | WS_VISIBLE},
       {0, "STATIC", "#146", 208, 1, 26, 7, SS_BITMAP | WS_VISIBLE},
       {IDC_VOLUME_TEXT, "STATIC", "100", 206, 8, 30, 10, SS_CENTER | WS_VISIBLE},
       {IDC_VOLUME_SLIDER, "msctls_trackbar32", "", 212, 19, 18, 41, TBS_VERT | TBS_AUTOTICKS | WS_VISIBLE}}};
  t.bitmaps[IDB_MAINTOOLBAR] = &MainToolBarStrip;
  t.bitmaps[IDB_COMMANDBAR] = &CommandBarStrip;
  t.bitmaps[IDB_PANEL] = &PanelPicture;
  t.bitmaps[IDB_TONE_METER] = &corvane::MakeToneMeterPicture;
  t.bitmaps[IDB_DRUM_METER] = &corvane::MakeDrumMeterPicture;
  t.bitmaps[IDB_OUTPUT_METER] = &corvane::MakeOutputMeterPicture;
  t.bitmaps[IDB_VOLUME_LABEL] = &VolumeLabel;
  t.icons[IDR_MAINFRAME] = &AppIcon;
  t.icons[IDI_TRAY] = &TrayIcon;
  return t;
}

}  // namespace

void RegisterTambrinResources() {
  static const ResourceTable table = MakeTable();
  RegisterResources(&table);
}

}  // namespace tambrin
