// The main frame's resources: the toolbar and command bar with their pictures, the images
// of the trees and tabs, the panel bar with its meter picture, the MIDI list's menu, the
// About box, the icon and the command prompts.
#include <QFont>
#include <QPainter>

#include "platform/ui/dialog_shorthands.h"
#include "programs/common/CDialogCurrentTone.h"
#include "programs/common/CDialogFileInformation.h"
#include "programs/common/settings_pages.h"
#include "programs/common/resources/shell_resources.h"
#include "programs/ondrel/resources/ondrel_ids.h"
#include "programs/ondrel/resources/ondrel_resources.h"

namespace ondrel {
namespace {

using dialog_shorthands::kCheck;
using dialog_shorthands::kEdit;
using dialog_shorthands::kList;
using dialog_shorthands::kPage;
using dialog_shorthands::kRadio;
using dialog_shorthands::kTab;
using dialog_shorthands::kVisible;
using namespace settings_ids;
using shell::Ink;
using shell::Triangle;

// The fill is needed because a new QImage has undefined contents. RGB32 carries no transparency,
// so the fill colour is what shows wherever a picture draws nothing.
QImage Blank(int w, int h, const QColor& fill) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// The size is set in pixels, not points, so the lettering fits its small cells whatever the screen
// resolution is.
QFont PixelFont(int size, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(size);
  font.setBold(bold);
  return font;
}

// A small page with lines, the picture of a file.
void Page(QPainter& p, int x, const QColor& lines) {
  p.fillRect(x + 3, 1, 10, 13, Qt::white);
  p.setPen(Ink());
  p.setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than the width and height given, so 9 x 12
  // here frames exactly the 10 x 13 page filled above. The other outlines below are also given one
  // less than their fills.
  p.drawRect(x + 3, 1, 9, 12);
  // Three lines, at y = 4, 7 and 10, which stay inside the frame's bottom edge at y = 13.
  for (int y = 4; y < 12; y += 3) p.fillRect(x + 5, y, 6, 1, lines);
}

// The main toolbar's 22 pictures, 16 x 15, in the order of its buttons.
QImage ToolBarStrip() {
  // The strip is 352 x 15. Picture i belongs to the i-th nonzero id of the IDR_MAINFRAME toolbar
  // in MakeTable, where zeros take no picture. A button added or moved there needs the same change
  // here and in kCount, or the pictures after it shift to the wrong buttons.
  constexpr int kW = 16, kH = 15, kCount = 22;
  QImage strip = Blank(kW * kCount, kH, QColor(192, 192, 192));
  QPainter p(&strip);
  const QColor blue(0, 0, 160), red(200, 0, 0), green(0, 140, 0), yellow(230, 200, 60);
  // The left edge of picture i: at(5) is 80, so picture 5 covers x = 80 to 95. Nothing clips a
  // drawing to its cell, so offsets must stay within 0 to 15.
  auto at = [](int i) { return i * kW; };
  Page(p, at(0), QColor(160, 160, 160));  // new
  p.fillRect(at(1) + 1, 5, 13, 8, yellow);  // open: a folder
  p.fillRect(at(1) + 1, 3, 6, 2, yellow);
  p.fillRect(at(2) + 2, 2, 12, 12, blue);  // save as: a disk
  p.fillRect(at(2) + 4, 2, 8, 4, Qt::white);
  Page(p, at(3), green);  // add MIDI files
  p.fillRect(at(3) + 9, 8, 6, 2, green);
  p.fillRect(at(3) + 11, 6, 2, 6, green);
  p.fillRect(at(4) + 1, 5, 13, 8, QColor(120, 170, 230));  // WAVE folder
  p.fillRect(at(4) + 1, 3, 6, 2, QColor(120, 170, 230));
  p.setPen(QPen(red, 1));  // save as WAVE: a wave line
  p.drawPolyline(QPolygon({QPoint(at(5) + 1, 7), QPoint(at(5) + 4, 2), QPoint(at(5) + 7, 12),
                           QPoint(at(5) + 10, 3), QPoint(at(5) + 13, 10), QPoint(at(5) + 15, 7)}));
  Page(p, at(6), blue);  // open play list
  Page(p, at(7), red);   // save play list
  // Without a pen the polygon is only filled, which keeps the speaker from growing by an outline.
  p.setPen(Qt::NoPen);   // audition: a speaker
  p.setBrush(Ink());
  p.drawPolygon(QPolygon({QPoint(at(8) + 2, 5), QPoint(at(8) + 6, 5), QPoint(at(8) + 10, 1),
                          QPoint(at(8) + 10, 13), QPoint(at(8) + 6, 9), QPoint(at(8) + 2, 9)}));
  p.fillRect(at(9) + 2, 2, 12, 11, Qt::white);  // properties: a card
  p.setPen(Ink());
  // The brush set for the speaker has to be turned off again, or drawRect would fill the white
  // card with ink.
  p.setBrush(Qt::NoBrush);
  p.drawRect(at(9) + 2, 2, 11, 10);
  p.fillRect(at(9) + 4, 5, 7, 1, Ink());
  p.fillRect(at(9) + 4, 8, 5, 1, Ink());
  // The transport: previous, rewind, play, pause, stop, forward, next.
  const int t = at(10);
  // A bar at x = 1 and 2, then triangles from 3 and from 9, each 6 wide, so the picture ends at x
  // = 14 inside its 16 pixels. The bool given to Triangle is false in the backward pictures and
  // true in play, forward and next.
  p.fillRect(t + 1, 3, 2, 9, Ink());
  Triangle(p, t + 3, 3, 6, 9, false, Ink());
  Triangle(p, t + 9, 3, 6, 9, false, Ink());
  Triangle(p, at(11) + 1, 3, 7, 9, false, Ink());
  Triangle(p, at(11) + 8, 3, 7, 9, false, Ink());
  Triangle(p, at(12) + 4, 2, 9, 11, true, Ink());
  p.fillRect(at(13) + 4, 3, 3, 9, Ink());
  p.fillRect(at(13) + 9, 3, 3, 9, Ink());
  p.fillRect(at(14) + 3, 3, 9, 9, Ink());
  Triangle(p, at(15) + 1, 3, 7, 9, true, Ink());
  Triangle(p, at(15) + 8, 3, 7, 9, true, Ink());
  // The mirror of picture 10: the triangles start at 1 and 7 and the bar closes the picture at 13
  // and 14.
  Triangle(p, at(16) + 1, 3, 6, 9, true, Ink());
  Triangle(p, at(16) + 7, 3, 6, 9, true, Ink());
  p.fillRect(at(16) + 13, 3, 2, 9, Ink());
  p.setFont(PixelFont(8, true));  // WAVE output and continuous play
  p.setPen(blue);
  p.drawText(QRect(at(17), 0, kW, kH), Qt::AlignCenter, "W");
  p.setPen(green);
  p.drawText(QRect(at(18), 0, kW, kH), Qt::AlignCenter, "∞");
  p.setPen(QPen(Ink(), 2));  // settings: a cog-like ring
  p.drawEllipse(at(19) + 4, 3, 8, 8);
  p.setFont(PixelFont(12, true));  // about
  p.setPen(blue);
  p.drawText(QRect(at(20), 0, kW, kH), Qt::AlignCenter, "?");
  // The same place and size as the Play triangle of picture 12, so only the colour changes when
  // one stands in for the other. It belongs to id 32813, the last of the toolbar's list.
  Triangle(p, at(21) + 4, 2, 9, 11, true, green);  // the Play button while playing
  return strip;
}

// The command bar's labels, 16 x 8.
QImage CommandBarStrip() {
  // The eight labels stand in the order of the nonzero ids of the IDR_COMMANDBAR toolbar: CH is
  // 32782, REV 40007, CHO 40008, REP 32800, RND 32801, INT 32802, TONE 40012 and INFO 40010.
  return shell::CommandBarLabels({"CH", "REV", "CHO", "REP", "RND", "INT", "TONE", "INFO"});
}

// The images of the trees and the tabs, 16 x 16 on the teal mask colour: closed and open
// folder, bank and selected bank, file and selected file.
QImage TreeImages() {
  constexpr int kW = 16;
  // Six cells, 96 x 16 in all. The teal fill is the mask colour, so no picture may use exactly
  // this colour for a part that has to be seen.
  QImage strip = Blank(kW * 6, 16, QColor(0, 128, 128));
  QPainter p(&strip);
  const QColor folder(230, 200, 60), open(250, 230, 120);
  p.fillRect(1, 5, 14, 9, folder);
  p.fillRect(1, 3, 6, 2, folder);
  p.fillRect(kW + 1, 3, 6, 2, folder);
  p.fillRect(kW + 1, 5, 14, 9, folder);
  // The lighter front starts two pixels further right and three lower than the folder body but
  // ends at the same corner, so the back stays visible as an edge on the left and top.
  p.fillRect(kW + 3, 8, 12, 6, open);
  // Draws a bank in cell i. The four keys start at x = 3, 6, 9 and 12 and are 2 wide, so the last
  // ends at 13, just inside the frame at 14. Only the key colour tells the selected bank from the
  // other.
  auto bank = [&](int i, const QColor& keys) {
    p.fillRect(i * kW + 1, 3, 14, 10, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(i * kW + 1, 3, 13, 9);
    for (int k = 0; k < 4; ++k) p.fillRect(i * kW + 3 + 3 * k, 4, 2, 5, keys);
  };
  bank(2, Qt::black);
  bank(3, QColor(0, 0, 200));
  // The last two cells share one shape as well: green lines for a file, red lines for the selected
  // one.
  Page(p, 4 * kW, QColor(0, 128, 0));
  Page(p, 5 * kW, QColor(200, 0, 0));
  return strip;
}

// The output meter's picture: two rows of 40 pixels on the meter background, with the
// full-scale mark's place after them.
QImage OutputMeterPicture() {
  QImage image = Blank(52, 22, QColor(0, 0, 0));
  QPainter p(&image);
  for (int side = 0; side < 2; ++side) {
    // Works out to 3 for the first row and 12 for the second. Each row is 8 high, so one
    // background line stays between them and two below the second.
    const int y = 22 - 20 + 1 + 9 * side;
    // The row covers x = 9 to 48, which leaves the label 9 pixels on the left and the full-scale
    // mark 3 pixels on the right.
    p.fillRect(9, y, 40, 8, QColor(0x84, 0x84, 0x00));
  }
  p.setFont(PixelFont(7, true));
  p.setPen(QColor(0, 224, 0));
  // The label boxes repeat the rows' own tops, 3 and 12; if the rows move, these numbers have to
  // move with them.
  p.drawText(QRect(0, 3, 9, 8), Qt::AlignCenter, "L");
  p.drawText(QRect(0, 12, 9, 8), Qt::AlignCenter, "R");
  return image;
}

QImage AboutPicture() {
  QImage image = Blank(240, 40, QColor(0, 0, 0));
  QPainter p(&image);
  p.setFont(PixelFont(20, true));
  p.setPen(QColor(0, 200, 200));
  p.drawText(image.rect(), Qt::AlignCenter, "Ondrel");
  return image;
}

// The icon table takes functions without arguments, so this fixes the size. At 32 the drawing grid
// of OndrelIcon maps one to one onto pixels.
QImage AppIcon() { return OndrelIcon(32); }

// Each item is a text, a command id and its sub-items. A null text with id 0 makes a separator,
// and an item with sub-items has id 0 because it opens a menu and sends no command.
std::vector<MenuItemTemplate> MidiListMenu() {
  const MenuItemTemplate sep = {nullptr, 0, {}};
  // These ids do not follow the order of the percentages: 50% is 40002, while 200%, 100%, 75% and
  // 25% are 40003 to 40006. The prompts in MakeTable use the same numbers, so the pairs must be
  // kept together.
  const std::vector<MenuItemTemplate> volume = {{"200%", 40003, {}},
                                                {"100%", 40004, {}},
                                                {" 75%", 40005, {}},
                                                {" 50%", 40002, {}},
                                                {" 25%", 40006, {}}};
  const std::vector<MenuItemTemplate> effects = {{"リバーブ", ID_REVERB, {}}, {"コーラス", ID_CHORUS, {}}};
  // The part after the tab is shown as the shortcut key but binds nothing; the keys have to be
  // defined elsewhere.
  const std::vector<MenuItemTemplate> play = {{"前曲\tCtrl+PageDown", ID_PREVIOUS, {}},
                                              {"再生\tCtrl+Insert", ID_PLAY, {}},
                                              {"一時停止\tCtrl+Home", ID_PAUSE, {}},
                                              {"停止\tCtrl+End", ID_STOP, {}},
                                              {"次曲\tCtrl+PageUp", ID_NEXT, {}},
                                              sep,
                                              {"リピート", ID_REPEAT, {}},
                                              {"ランダム", ID_RANDOM, {}},
                                              {"イントロ", ID_INTRO, {}}};
  // The single outer item only holds the popup: its children are the entries the user sees, so
  // code that shows this menu has to take the first submenu, not the menu itself.
  return {{"_ﾎﾟｯﾌﾟｱｯﾌﾟ_",
           0,
           {{"MIDI ﾌｧｲﾙの追加...", ID_ADD_FILES, {}},
            {"WAVE ﾌｧｲﾙ出力ﾌｫﾙﾀﾞ...", ID_WAVE_DIRECTORY, {}},
            {"WAVE ﾌｧｲﾙとして保存...", ID_SAVE_WAVE, {}},
            sep,
            {"演奏ﾘｽﾄを開く...", ID_OPEN_PLAYLIST, {}},
            {"演奏ﾘｽﾄの保存...", ID_SAVE_PLAYLIST, {}},
            sep,
            {"MIDI ﾌｧｲﾙの削除\tDelete", ID_DELETE_FILE, {}},
            {"ﾌﾟﾛﾊﾟﾃｨ..\tAlt+Enter", ID_PROPERTIES, {}},
            sep,
            {"WAVE ﾌｧｲﾙ出力", ID_WAVE_OUTPUT, {}},
            {"連続再生", ID_NEXT_PLAY, {}},
            sep,
            {"設定...", ID_SETTINGS, {}},
            {"MIDI チャネル...", ID_MIDI_CHANNELS, {}},
            sep,
            {"ボリューム", 0, volume},
            {"エフェクト", 0, effects},
            {"再生", 0, play},
            sep,
            {"現在の音色...", ID_CURRENT_TONE, {}},
            {"ファイル情報...", ID_FILE_INFORMATION, {}}}}};
}

// Collects the resources under the numbers the interface looks them up by. Pictures and icons are
// entered as functions, so nothing is drawn while the table is filled; menus, toolbars, dialogs
// and strings are stored as finished data.
ResourceTable MakeTable() {
  ResourceTable t;
  t.menus[IDR_MIDI_LIST_MENU] = MidiListMenu();
  // The picture strip, the size of one picture, then the buttons from left to right, where 0 is a
  // separator. The 22 nonzero ids match the 22 pictures of ToolBarStrip by position.
  t.toolbars[IDR_MAINFRAME] = {IDB_TOOLBAR,
                               16,
                               15,
                               {57600, 57601, 0, 57604, 0, 32771, 32788, 0, 32803, 0, 32794, 32795, 0, 32796, 0,
                                32785, 0, 32774, 32775, 32776, 32777, 32778, 32779, 32780, 0, 32781, 32783, 0,
                                104, 0, 57664, 32813}};
  t.toolbars[IDR_COMMANDBAR] = {IDB_COMMANDBAR, 16, 8, {32782, 0, 40007, 40008, 0, 32800, 32801, 32802, 0, 40012, 40010}};
  t.bitmaps[IDB_TOOLBAR] = &ToolBarStrip;
  t.bitmaps[IDB_COMMANDBAR] = &CommandBarStrip;
  t.bitmaps[IDB_TREE_IMAGES] = &TreeImages;
  t.bitmaps[IDB_OUTPUT_METER] = &OutputMeterPicture;
  t.bitmaps[IDB_ABOUT] = &AboutPicture;
  t.bitmaps[IDB_VOLUME_LABEL] = &shell::VolumeLabel;
  t.icons[IDR_MAINFRAME] = &AppIcon;
  // Each control is an id, a window class, a text, then x, y, width, height and style, measured in
  // dialog units. Labels that no code has to find carry id 0. The position is right-aligned and
  // ends at 62, the slash stands at 63 and the count starts at 68, so both numbers keep close to
  // the slash whatever their length. A text such as "#133" with SS_BITMAP names a bitmap by its
  // resource number.
  t.dialogs[IDD_PANELBAR] = {
      nullptr,
      0,
      0,
      330,
      40,
      WS_CHILD,
      {{0, "STATIC", "演奏ﾌｧｲﾙ", 6, 6, 34, 9, kVisible},
       {IDC_FILE_POSITION, "STATIC", "0000", 42, 6, 20, 9, kVisible | SS_RIGHT},
       {0, "STATIC", "/", 63, 6, 5, 9, kVisible},
       {IDC_FILE_COUNT, "STATIC", "0000", 68, 6, 20, 9, kVisible},
       {0, "STATIC", "演奏時間", 96, 6, 34, 9, kVisible},
       {IDC_POSITION_TEXT, "STATIC", "00:00", 132, 6, 24, 9, kVisible | SS_RIGHT},
       {0, "STATIC", "/", 157, 6, 5, 9, kVisible},
       {IDC_LENGTH_TEXT, "STATIC", "00:00", 162, 6, 24, 9, kVisible},
       {0, "STATIC", "#146", 192, 2, 20, 7, SS_BITMAP | kVisible},
       {IDC_VOLUME_TEXT, "STATIC", "100", 192, 10, 20, 9, kVisible | SS_CENTER},
       {IDC_VOLUME_SLIDER, "msctls_trackbar32", "", 214, 2, 70, 18, TBS_AUTOTICKS | kVisible},
       {IDC_METER_PICTURE, "STATIC", "#133", 292, 4, 34, 24, SS_BITMAP | kVisible},
       {IDC_SEEK_SLIDER, "msctls_trackbar32", "", 2, 24, 286, 12, TBS_NOTICKS | TBS_FIXEDLENGTH | kVisible}}};
  // The settings pages of the studio: no memory option, no output kind or file (the studio
  // chooses WAVE output per command), no display group.
  t.dialogs[IDD_GENERAL] = {
      "一般",
      0,
      0,
      220,
      150,
      kPage,
      {{0, "STATIC", "Sonvel コンフィグファイル", 7, 7, 200, 8, SS_LEFT | kVisible},
       {IDC_CFG_FILE, "EDIT", "", 7, 18, 180, 12, kEdit},
       {IDC_CFG_BROWSE, "BUTTON", "...", 191, 18, 22, 12, BS_PUSHBUTTON | kTab},
       {0, "STATIC", "音色ファイルディレクトリ", 7, 36, 200, 8, SS_LEFT | kVisible},
       {IDC_INSTRUMENT_FOLDER, "EDIT", "", 7, 47, 180, 12, kEdit},
       {IDC_INSTRUMENT_BROWSE, "BUTTON", "...", 191, 47, 22, 12, BS_PUSHBUTTON | kTab},
       {0, "STATIC", "ボリューム", 7, 72, 40, 8, SS_LEFT | kVisible},
       {IDC_VOLUME, "COMBOBOX", "", 50, 70, 40, 60, CBS_DROPDOWN | WS_VSCROLL | kTab},
       {IDC_VOLUME_SPIN, "msctls_updown32", "", 91, 70, 10, 13, kVisible},
       {0, "STATIC", "%", 104, 72, 10, 8, SS_LEFT | kVisible},
       {0, "BUTTON", "エフェクト", 7, 92, 206, 28, BS_GROUPBOX | kVisible},
       {IDC_CHORUS, "BUTTON", "コーラス", 15, 104, 70, 10, kCheck},
       {IDC_REVERB, "BUTTON", "リバーブ", 95, 104, 70, 10, kCheck}}};
  // WS_GROUP on the first radio button of each set starts a new group: mono and stereo form one,
  // the three bit depths the other. Without it on the 8 bit button, choosing a depth would clear
  // the mono or stereo choice. The combo box heights include the list that drops down.
  t.dialogs[IDD_OUTPUT] = {"出力",
                           0,
                           0,
                           220,
                           150,
                           kPage,
                           {{0, "STATIC", "再生レート", 7, 9, 42, 8, SS_LEFT | kVisible},
                            {IDC_RATE, "COMBOBOX", "", 50, 7, 60, 100, kList},
                            {0, "STATIC", "Hz", 113, 9, 20, 8, SS_LEFT | kVisible},
                            {0, "BUTTON", "再生方法", 7, 26, 100, 40, BS_GROUPBOX | kVisible},
                            {IDC_MONO, "BUTTON", "モノラル", 15, 38, 80, 10, kRadio | WS_GROUP},
                            {IDC_STEREO, "BUTTON", "ステレオ", 15, 50, 80, 10, kRadio},
                            {0, "BUTTON", "再生 bit 数", 113, 26, 100, 52, BS_GROUPBOX | kVisible},
                            {IDC_8BIT, "BUTTON", "8 bit", 121, 38, 80, 10, kRadio | WS_GROUP},
                            {IDC_16BIT, "BUTTON", "16 bit", 121, 50, 80, 10, kRadio},
                            {kStudio24Bit, "BUTTON", "24 bit", 121, 62, 80, 10, kRadio},
                            {0, "STATIC", "バッファ数", 7, 88, 42, 8, SS_LEFT | kVisible},
                            {IDC_BUFFERS, "COMBOBOX", "", 50, 86, 40, 100, kList},
                            {IDC_OVERSAMPLE, "BUTTON", "オーバーサンプリング", 113, 88, 100, 10, kCheck}}};
  // A group box is only a frame and does not own the check boxes in it. They are placed by page
  // coordinates: the first box spans y = 7 to 47, and its checks stand at 19 and 31. Moving a
  // frame means moving its checks too.
  t.dialogs[IDD_STUDIO_ENVIRONMENT] = {
      "環境",
      0,
      0,
      220,
      150,
      kPage,
      {{0, "BUTTON", "終了時", 7, 7, 206, 40, BS_GROUPBOX | kVisible},
       {IDC_SAVE_WINDOW, "BUTTON", "ウインドウ位置の保存", 15, 19, 190, 10, kCheck},
       {IDC_SAVE_MOVEMENT, "BUTTON", "動作状態の保存", 15, 31, 190, 10, kCheck},
       {0, "BUTTON", "再生", 7, 53, 206, 40, BS_GROUPBOX | kVisible},
       {IDC_PLAY_AUTO, "BUTTON", "自動再生", 15, 65, 190, 10, kCheck},
       {IDC_HIGH_PRIORITY, "BUTTON", "再生優先度を上げる", 15, 77, 190, 10, kCheck}}};
  // These two dialog classes supply both number and layout, so a change to either is made in the
  // class and reaches this table by itself.
  t.dialogs[CDialogCurrentTone::IDD] = CDialogCurrentTone::Template();
  t.dialogs[CDialogFileInformation::IDD] = CDialogFileInformation::Template();
  // The two texts with ids of their own start empty, so that they can be set at run time; the
  // others are fixed here. IDOK is the default button, so Enter closes the box.
  t.dialogs[IDD_ABOUTBOX] = {"ﾊﾞｰｼﾞｮﾝ情報(Ondrel)",
                             0,
                             0,
                             170,
                             100,
                             WS_POPUP | WS_CAPTION | WS_SYSMENU,
                             {{0, "STATIC", "#142", 5, 5, 160, 27, SS_BITMAP | kVisible},
                              {0, "STATIC", "#128", 8, 38, 20, 20, SS_ICON | kVisible},
                              {0, "STATIC", "Ondrel", 36, 38, 60, 9, kVisible},
                              {IDC_ABOUT_VERSION, "STATIC", "", 36, 50, 128, 9, kVisible},
                              {0, "STATIC", "発音", 36, 62, 30, 9, kVisible},
                              {0, "STATIC", "32part", 70, 62, 40, 9, kVisible},
                              {IDC_ABOUT_ENGINE, "STATIC", "", 36, 74, 128, 9, kVisible},
                              {IDOK, "BUTTON", "OK", 114, 82, 50, 14, BS_DEFPUSHBUTTON | kVisible | WS_TABSTOP}}};
  // For a command the part before the line break is the status bar prompt and the part after it
  // the tooltip: 32778 gives "再生を停止します" and "停止". Menu items and buttons with the same id share
  // one entry. The IDR_MAINFRAME string is different: its seven fields are told apart by position,
  // so the empty ones between the line breaks must stay.
  t.strings = {
      {IDR_MAINFRAME, "Ondrel\n\nOndrel\n\n\nOndrel.Document\nOndrel Document"},
      {IDS_TITLE_PANE, "                                                  "},
      {104, "設定を行います\n設定"},
      {32771, "ﾌｧｲﾙ一覧に MIDI ﾌｧｲﾙを追加\nMIDI ﾌｧｲﾙを追加"},
      {32773, "ﾌｧｲﾙ一覧より MIDI ﾌｧｲﾙを削除します\n削除"},
      {32774, "一つ前の曲に戻ります\n前曲"},
      {32775, "少し前に戻します\n戻し(押し続けてください)"},
      {32776, "現在の曲を再生します\n再生"},
      {32777, "再生を一時停止します\n一時停止"},
      {32778, "再生を停止します\n停止"},
      {32779, "少し先に進みます\n進み(押し続けてください)"},
      {32780, "一つ先の曲に進みます\n次曲"},
      {32781, "WAVE ﾌｧｲﾙ出力に切り換えます\nWAVE ﾌｧｲﾙ出力"},
      {32782, "MIDI チャネルの割り当てを行います\nMIDI チャネル"},
      {32783, "ﾌｧｲﾙ一覧の MIDI ﾌｧｲﾙを連続に再生します\n連続再生"},
      {32785, "音色ﾌｧｲﾙのﾌﾟﾛﾊﾟﾃｨを表示します\nﾌﾟﾛﾊﾟﾃｨ"},
      {32787, "ｺﾏﾝﾄﾞ ﾊﾞｰの表示/非表示\nｺﾏﾝﾄﾞ ﾊﾞｰの表示/非表示"},
      {32788, "WAVE ﾌｧｲﾙ出力ﾌｫﾙﾀﾞを指定\nWAVE ﾌｧｲﾙ出力ﾌｫﾙﾀﾞ"},
      {32792, "ｺﾝﾄﾛｰﾙ ﾊﾞｰの表示/非表示\nｺﾝﾄﾛｰﾙ ﾊﾞｰの表示/非表示"},
      {32794, "既存の演奏ﾘｽﾄを開く\n演奏ﾘｽﾄを開く"},
      {32795, "現在のﾌｧｲﾙ一覧を演奏ﾘｽﾄとして保存\n演奏ﾘｽﾄの保存"},
      {32796, "選択中の音色ﾌｧｲﾙを発音します\n発音"},
      {32799, "演奏開始終了時間を設定します\n奏時間"},
      {32800, "リピート再生を行います\nリピート"},
      {32801, "ランダム再生を行います\nランダム"},
      {32802, "曲の先頭 5秒を再生します\nイントロ"},
      {32803, "選択中の MIDI ﾌｧｲﾙを WAVE ﾌｧｲﾙとして保存\nWAVE ﾌｧｲﾙとして保存"},
      {32814, "ﾌｧｲﾙ一覧より MIDI ﾌｧｲﾙを全て削除します\n全て削除"},
      {40002, "ボリュームを 50% にします\n50%"},
      {40003, "ボリュームを 200% にします\n200%"},
      {40004, "ボリュームを 100% にします\n100%"},
      {40005, "ボリュームを 75% にします\n75%"},
      {40006, "ボリュームを 25% にします\n25%"},
      {40007, "リバーブのエフェクトを有効にします\nリバーブ"},
      {40008, "コーラスのエフェクトを有効にします\nコーラス"},
      {40010, "再生中の MIDI ファイル情報を表示します\nファイル情報"},
      {40012, "現在使用している音色を表示します\n現在の音色"},
      {57344, "Ondrel"},
      {57345, "ﾚﾃﾞｨ - Ondrel"},
      {57600, "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ"},
      {57601, "既存のｺﾝﾌｨｸﾞﾌｧｲﾙを開く\nｺﾝﾌｨｸﾞﾌｧｲﾙを開く"},
      {57603, "作業中のﾌｧｲﾙを保存\n保存"},
      {57604, "作業中のｺﾝﾌｨｸﾞﾌｧｲﾙに名前を付けて保存\nｺﾝﾌｨｸﾞﾌｧｲﾙに名前をつけて保存"},
  };
  return t;
}

}  // namespace

// A keyboard over a teal band, drawn on a 32-pixel grid scaled to the size.
QImage OndrelIcon(int size) {
  // The format needs an alpha channel and the transparent fill, since the drawing leaves the area
  // above and below the keyboard uncovered.
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The divisor must be a floating-point number: a size of 16 gives 0.5, where whole-number
  // division would give 0 and make the whole drawing vanish. Everything after this line is in grid
  // units, including the pen's width.
  p.scale(size / 32.0, size / 32.0);
  p.fillRect(2, 6, 28, 20, Qt::white);
  p.setPen(Qt::black);
  p.drawRect(2, 6, 27, 19);
  // Six black keys, from x = 5 to 25 in steps of 4, starting just under the top outline.
  for (int k = 0; k < 6; ++k) p.fillRect(5 + 4 * k, 7, 2, 11, Qt::black);
  // Starts at y = 26, directly below the keyboard's last row at 25.
  p.fillRect(2, 26, 28, 3, QColor(0, 128, 128));
  return image;
}

// Has to run before the main frame, its bars or the dialogs look up their resources.
void RegisterOndrelFrameResources() {
  RegisterOndrelDialogs();
  // The shared pages first: the studio's templates of the same numbers are found before them.
  RegisterSettingsPageResources();
  // Static, so the address given to RegisterResources stays valid for the rest of the run, and a
  // second call uses the same table instead of building another.
  static const ResourceTable table = MakeTable();
  RegisterResources(&table);
}

}  // namespace ondrel
