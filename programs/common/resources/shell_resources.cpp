/*
 * Builds the menus, key table, status texts, toolbar strips and panel bar template that a program
 * puts into its own resource table. Small item lists are assembled into larger ones: FileItems,
 * SettingsItems and PanelMenuItems set the program's entries between the shared ones, with a null
 * text and command 0 as the separator. The list functions return new vectors, so a caller may
 * change its result freely. Pictures enter the table as functions that draw them, not as finished
 * images; AddShellPictures stores those functions and AddSharedStrings adds the texts, both into
 * maps the caller owns.
 */
#include "programs/common/resources/shell_resources.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "programs/common/resources/panel_bitmaps.h"
#include "programs/common/resources/shell_ids.h"

namespace shell {

// ---- pictures --------------------------------------------------------------------------------
QColor Ink() { return QColor(32, 32, 48); }

// The path starts at a corner of the flat side and runs through the point at half the height. With
// x 6, y 3, w 9, h 11 and right set, the corners are (6, 3), (15, 8.5) and (6, 14).
void Triangle(QPainter& p, double x, double y, double w, double h, bool right, const QColor& c) {
  QPainterPath path;
  path.moveTo(right ? x : x + w, y);
  path.lineTo(right ? x + w : x, y + h / 2);
  path.lineTo(right ? x : x + w, y + h);
  path.closeSubpath();
  // fillPath takes its own brush and strokes no outline, so the painter's pen and brush neither
  // matter here nor change.
  p.fillPath(path, c);
}

// Shapes are placed relative to x, which moves on by kW after each button; seven cells from x = 0
// end at 140, the value returned. The drawing order is the order of the pictures in the strip, so
// moving a block shifts the others.
int DrawTransportButtons(QPainter& p, int x) {
  constexpr int kW = 20;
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
  // Mirrors the previous button: both pictures span x + 3 to x + 17, here with the bar on the
  // right.
  Triangle(p, x + 3, 4, 6, 9, true, Ink());  // next
  Triangle(p, x + 9, 4, 6, 9, true, Ink());
  p.fillRect(x + 15, 4, 2, 9, Ink());
  return x + kW;
}

// The font comes by value, so the caller's own stays as it was. The painter keeps the brush, pen
// and font set here, so a caller that draws more with it must set its own.
void DrawAboutAndPlayingButtons(QPainter& p, int x, QFont font) {
  const QColor blue(40, 80, 170), green(30, 150, 60);
  p.setBrush(QColor(250, 250, 210));
  p.setPen(Ink());
  p.drawEllipse(x + 3, 1, 14, 14);
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  // Text is drawn with the pen, which until here was the ink of the circle's outline.
  p.setPen(blue);
  p.drawText(QRect(x + 3, 1, 14, 14), Qt::AlignCenter, "?");
  x += 20;
  Triangle(p, x + 6, 3, 9, 11, true, green);
}

// Label i fills columns i * 16 to i * 16 + 15, so three labels give a strip 48 pixels wide, and
// the vector's order is the order of the pictures.
QImage CommandBarLabels(const std::vector<const char*>& labels) {
  constexpr int kW = 16, kH = 8;
  const int count = int(labels.size());
  QImage strip(kW * count, kH, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels; without this fill, garbage would show around the
  // letters.
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(7);
  f.setBold(true);
  f.setStretch(QFont::Condensed);
  p.setFont(f);
  p.setPen(Ink());
  for (int i = 0; i < count; ++i) p.drawText(QRect(i * kW, 0, kW, kH), Qt::AlignCenter, labels[size_t(i)]);
  return strip;
}

// Unlike the command labels, this picture has no alpha channel and so brings its own light
// background.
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

// ---- menus, accelerators, strings ------------------------------------------------------------
std::vector<MenuItemTemplate> TransportItems() {
  // The part after the tab is only the text shown beside the command. The keys themselves come
  // from MainAccelerators, so a change of key has to be made in both places.
  return {{"前曲\tCtrl+PageDown", ID_PREVIOUS, {}},
          {"再生\tCtrl+Insert", ID_PLAY, {}},
          {"一時停止\tCtrl+Home", ID_PAUSE, {}},
          {"停止\tCtrl+End", ID_STOP, {}},
          {"次曲\tCtrl+PageUp", ID_NEXT, {}}};
}

std::vector<MenuItemTemplate> MovementItems() {
  return {{"リピート", ID_REPEAT, {}}, {"ランダム", ID_RANDOM, {}}, {"イントロ", ID_INTRO, {}}};
}

std::vector<MenuItemTemplate> PlayItems() {
  std::vector<MenuItemTemplate> items = TransportItems();
  // Kept in a named vector because insert needs begin and end of the same container, and two calls
  // would return two different ones.
  const std::vector<MenuItemTemplate> movement = MovementItems();
  items.push_back({nullptr, 0, {}});
  items.insert(items.end(), movement.begin(), movement.end());
  return items;
}

std::vector<MenuItemTemplate> PlayListItems() {
  return {{"演奏ﾘｽﾄを開く...", ID_OPEN_PLAYLIST, {}}, {"演奏ﾘｽﾄの保存...", ID_SAVE_PLAYLIST, {}}};
}

// The program's items follow Open directly, so a separator between them has to be part of
// afterOpen. With an empty list, Open is followed at once by the separator before the play list
// items.
std::vector<MenuItemTemplate> FileItems(const std::vector<MenuItemTemplate>& afterOpen) {
  const MenuItemTemplate sep{nullptr, 0, {}};
  std::vector<MenuItemTemplate> items = {{"開く(&O)...\tCtrl+O", ID_FILE_OPEN, {}}};
  items.insert(items.end(), afterOpen.begin(), afterOpen.end());
  items.push_back(sep);
  // The range-for keeps the returned temporary vector alive until the loop ends.
  for (const MenuItemTemplate& item : PlayListItems()) items.push_back(item);
  items.insert(
      items.end(),
      {sep, {"最近使ったﾌｧｲﾙ", ID_FILE_MRU_FILE1, {}}, sep, {"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", ID_APP_EXIT, {}}});
  return items;
}

// Volume and effects carry command 0 and a child list, which makes them popups instead of
// commands. The separator before tail is added even when tail is empty, and is then the last
// entry.
std::vector<MenuItemTemplate> SettingsItems(const MenuItemTemplate& second,
                                            const std::vector<MenuItemTemplate>& effects,
                                            const std::vector<MenuItemTemplate>& tail) {
  const MenuItemTemplate sep{nullptr, 0, {}};
  std::vector<MenuItemTemplate> items = {
      {"設定...", ID_SETTINGS, {}}, second, sep, {"ボリューム", 0, VolumeItems()},
      {"エフェクト", 0, effects},   sep};
  items.insert(items.end(), tail.begin(), tail.end());
  return items;
}

std::vector<MenuItemTemplate> PanelMenuItems(const std::vector<MenuItemTemplate>& fileItems,
                                             const MenuItemTemplate& secondSetting,
                                             const std::vector<MenuItemTemplate>& effects,
                                             const std::vector<MenuItemTemplate>& tail) {
  const MenuItemTemplate sep{nullptr, 0, {}};
  std::vector<MenuItemTemplate> items = {{"開く(&O)...\tCtrl+O", ID_FILE_OPEN, {}}, sep};
  // The separator is added together with the program's items; with an empty list it would
  // otherwise stand right behind the one after Open.
  if (!fileItems.empty()) {
    items.insert(items.end(), fileItems.begin(), fileItems.end());
    items.push_back(sep);
  }
  for (const MenuItemTemplate& item : PlayListItems()) items.push_back(item);
  items.insert(items.end(), {sep,
                             {"設定...", ID_SETTINGS, {}},
                             secondSetting,
                             sep,
                             {"ボリューム", 0, VolumeItems()},
                             sep,
                             {"エフェクト", 0, effects},
                             sep,
                             {"再生", 0, PlayItems()},
                             sep});
  items.insert(items.end(), tail.begin(), tail.end());
  return items;
}

MenuItemTemplate HelpMenu(const char* topics, const char* about) {
  return {"ヘルプ(&H)", 0, {{topics, ID_HELP_FINDER, {}}, {nullptr, 0, {}}, {about, ID_APP_ABOUT, {}}}};
}

std::vector<MenuItemTemplate> VolumeItems() {
  // The leading space pads the two-digit values to the four characters of "100%".
  return {{"200%", ID_VOLUME_200, {}},
          {"100%", ID_VOLUME_100, {}},
          {" 75%", ID_VOLUME_75, {}},
          {" 50%", ID_VOLUME_50, {}},
          {" 25%", ID_VOLUME_25, {}}};
}

std::vector<MenuItemTemplate> BarItems() {
  return {{"ﾂｰﾙ ﾊﾞｰ(&T)", ID_VIEW_TOOLBAR, {}},
          {"ｽﾃｰﾀｽ ﾊﾞｰ(&S)", ID_VIEW_STATUS_BAR, {}},
          {"ﾊﾟﾈﾙ ﾊﾞｰ", ID_VIEW_PANELBAR, {}},
          {"ｺﾏﾝﾄﾞ ﾊﾞｰ", ID_VIEW_COMMANDBAR, {}}};
}

// VK_NEXT is the PageDown key and VK_PRIOR is PageUp, so ID_PREVIOUS beside VK_NEXT agrees with
// the menu text of TransportItems. FVIRTKEY makes 'O' a key code, not a character, so Caps Lock
// does not affect Ctrl+O.
std::vector<AcceleratorEntry> MainAccelerators() {
  return {
      {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},  {FVIRTKEY, VK_F1, ID_HELP_FINDER},
      {FVIRTKEY | FCONTROL, VK_END, ID_STOP},    {FVIRTKEY | FCONTROL, VK_HOME, ID_PAUSE},
      {FVIRTKEY | FCONTROL, VK_INSERT, ID_PLAY}, {FVIRTKEY | FCONTROL, VK_NEXT, ID_PREVIOUS},
      {FVIRTKEY | FCONTROL, VK_PRIOR, ID_NEXT},
  };
}

// By the MFC convention the text before the line break goes to the status bar and the text after
// it is the tooltip; the idle message has only the first part.
void AddSharedStrings(std::map<UINT, const char*>& strings) {
  const std::map<UINT, const char*> shared = {
      {AFX_IDS_IDLEMESSAGE, "レディ"},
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
      {ID_REPEAT, "リピート再生を行います\nリピート"},
      {ID_RANDOM, "ランダム再生を行います\nランダム"},
      {ID_INTRO, "曲の先頭 5秒を再生します\nイントロ"},
      {ID_OPEN_PLAYLIST, "既存の演奏ﾘｽﾄを開く\n演奏ﾘｽﾄを開く"},
      {ID_SAVE_PLAYLIST, "現在のﾌｧｲﾙ一覧を演奏ﾘｽﾄとして保存\n演奏ﾘｽﾄの保存"},
      {ID_REVERB, "リバーブのエフェクトを有効にします\nリバーブ"},
      {ID_CHORUS, "コーラスのエフェクトを有効にします\nコーラス"},
  };
  // map::insert leaves existing keys alone, so a text the program put in before this call wins
  // over the shared one. A text meant to replace a shared one afterwards must be assigned.
  strings.insert(shared.begin(), shared.end());
}

// ---- the table's pictures ---------------------------------------------------------------------
void AddShellPictures(ResourceTable& t, ImageMaker mainToolBar, ImageMaker commandBar, ImageMaker panel,
                      ImageMaker appIcon, ImageMaker trayIcon) {
  // Assignment through [] replaces an earlier entry, unlike the insert in AddSharedStrings. A
  // program that wants another picture under one of these numbers must set it after this call.
  t.bitmaps[IDB_MAINTOOLBAR] = mainToolBar;
  t.bitmaps[IDB_COMMANDBAR] = commandBar;
  t.bitmaps[IDB_PANEL] = panel;
  t.bitmaps[IDB_TONE_METER] = &corvane::MakeToneMeterPicture;
  t.bitmaps[IDB_DRUM_METER] = &corvane::MakeDrumMeterPicture;
  t.bitmaps[IDB_OUTPUT_METER] = &corvane::MakeOutputMeterPicture;
  t.bitmaps[IDB_VOLUME_LABEL] = &VolumeLabel;
  t.icons[IDR_MAINFRAME] = appIcon;
  t.icons[IDI_TRAY] = trayIcon;
}

// ---- dialogs -----------------------------------------------------------------------------------
DialogTemplate PanelBarTemplate(int width, int pictureWidth, int volumeX) {
  // The seek slider starts 2 units left of the picture and is 4 wider, so it sticks out by 2 on
  // both sides. The volume column is 30 units wide, with the label (26, offset 2) and the slider
  // (18, offset 6) centred in it. A "#" before digits in a static's text names a bitmap by its
  // resource number, so those texts must agree with the numbers used in AddShellPictures.
  return {nullptr,
          0,
          0,
          width,
          61,
          WS_CHILD,
          {{IDC_PANEL_PICTURE, "STATIC", "#101", 4, 2, pictureWidth, 49, SS_BITMAP | WS_VISIBLE},
           {IDC_SEEK_SLIDER, "msctls_trackbar32", "", 2, 49, pictureWidth + 4, 11,
            TBS_NOTICKS | TBS_FIXEDLENGTH | WS_VISIBLE},
           {0, "STATIC", "#146", volumeX + 2, 1, 26, 7, SS_BITMAP | WS_VISIBLE},
           {IDC_VOLUME_TEXT, "STATIC", "100", volumeX, 8, 30, 10, SS_CENTER | WS_VISIBLE},
           {IDC_VOLUME_SLIDER, "msctls_trackbar32", "", volumeX + 6, 19, 18, 41,
            TBS_VERT | TBS_AUTOTICKS | WS_VISIBLE}}};
}

}  // namespace shell
