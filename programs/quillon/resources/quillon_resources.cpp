// Quillon's resources: menus, accelerators, tooltips, the toolbar, the dialog templates and
// the pictures, drawn here in code.
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/ui.h"
#include "programs/common/panel_display.h"
#include "programs/common/resources/shell_resources.h"
#include "programs/quillon/resources/quillon_icon.h"
#include "programs/quillon/resources/quillon_ids.h"

namespace quillon {
namespace {

// Without WS_VISIBLE a control would be created hidden, so every control style below builds on
// this pair.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// An automatic check box flips its own mark when clicked, so no command handler has to do it.
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
// Carries no WS_GROUP or WS_TABSTOP. The first button of each group adds both, which marks where
// the group begins and gives it a single tab stop.
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kLabel = kChild | SS_LEFT;
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Neither a frame nor WS_VISIBLE: a page starts hidden inside its parent.
constexpr DWORD kPage = WS_CHILD;

// ---- pictures ----------------------------------------------------------------------------
QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Ten 16 x 15 images: open, previous, rewind, play, pause, stop, forward, next, version, and
// the pause picture the play button shows while playing.
QImage ToolbarStrip() {
  // The cell size has to match the 16 and 15 in the toolbar entry of MakeTable. Picture i starts
  // at x = 16 i, and all drawing below counts from there.
  constexpr int kW = 16, kH = 15;
  QImage strip(kW * 10, kH, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn on it.
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 40, 110), green(20, 130, 50), red(180, 30, 30);
  auto triangle = [&](double x, double y, double w, double h, bool right, const QColor& c) {
    shell::Triangle(p, x, y, w, h, right, c);
  };
  // Takes the left edge of a cell, since the same two bars are drawn twice: in ink for the pause
  // button, and in green as the tenth picture.
  auto pause = [&](int x, const QColor& c) {
    p.fillRect(x + 4, 3, 3, 9, c);
    p.fillRect(x + 9, 3, 3, 9, c);
  };
  // open: a folder
  p.fillRect(1, 4, 6, 2, QColor(170, 130, 30));
  p.fillRect(1, 6, 14, 8, QColor(230, 190, 70));
  // Previous and next use triangles of unequal width, 5 and 6, with a gap between them; rewind and
  // forward use two of width 7 that touch. That difference tells the pairs apart at this size.
  triangle(kW * 1 + 2, 3, 5, 9, false, ink);
  triangle(kW * 1 + 8, 3, 6, 9, false, ink);
  triangle(kW * 2 + 1, 3, 7, 9, false, ink);
  triangle(kW * 2 + 8, 3, 7, 9, false, ink);
  triangle(kW * 3 + 4, 2, 9, 11, true, green);
  pause(kW * 4, ink);
  p.fillRect(kW * 5 + 4, 3, 9, 9, red);
  triangle(kW * 6 + 1, 3, 7, 9, true, ink);
  triangle(kW * 6 + 8, 3, 7, 9, true, ink);
  triangle(kW * 7 + 2, 3, 6, 9, true, ink);
  triangle(kW * 7 + 9, 3, 5, 9, true, ink);
  // The pen matters only to the ellipse, which stays hollow because no brush is set. The fillRect
  // calls take their colour directly and form the stem and dot of an "i".
  p.setPen(ink);
  p.drawEllipse(QRectF(kW * 8 + 2, 1.5, 11, 11));
  p.fillRect(kW * 8 + 7, 6, 2, 5, ink);
  p.fillRect(kW * 8 + 7, 3, 2, 2, ink);
  pause(kW * 9, green);
  return strip;
}

// The meter area: counters on top, 16 channel columns and two output columns, the voice
// counts on the right, and the digit glyphs under the columns, where the program copies
// them from.
QImage MeterArea() {
  // Pixel places in this picture are shared with the panel code, which draws bars and digits over
  // it. Moving a column, a separator or a glyph here needs the same move there.
  constexpr int kWidth = 215, kHeight = panel::kPictureHeight;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(QColor(16, 24, 16));
  QPainter p(&image);
  // 0x008080 comes out as red 128, green 128, blue 0. It is the value of kColumn in the panel
  // code, written out again.
  const QColor column = Colour(0x008080), ink(80, 224, 96), faint(40, 96, 48);
  // The same steps as ChannelX and kOutputX. Each column covers rows 14 to 53, and the last
  // channel column spans x 152 to 159, short of the first output column at 164.
  for (int i = 0; i < 16; ++i) p.fillRect(17 + 9 * i, 14, 8, 40, column);
  for (int s = 0; s < 2; ++s) p.fillRect(164 + 9 * s, 14, 8, 40, column);
  // Separators between the counters: song/count and mm:ss.
  p.fillRect(52, 6, 2, 6, faint);
  // Two dots of 2 x 2 pixels on rows 5-6 and 9-10. They belong to the picture, so the panel code
  // draws only the digits around them.
  auto colon = [&](int x) {
    p.fillRect(x, 5, 2, 2, ink);
    p.fillRect(x, 9, 2, 2, ink);
  };
  colon(134);
  colon(173);
  p.fillRect(105, 8, 8, 2, faint);
  // Digits 0-9 as 8 x 8 seven-segment glyphs at (9 d + 8, 56).
  const char* const segments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                    "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
  for (int d = 0; d < 10; ++d) {
    // Strokes start one pixel inside the cell and are 6 wide and 7 high, which leaves a blank
    // column on both sides and a blank row below. Digit 3 has its cell at x 35 to 42 and its
    // strokes at 36 to 41.
    const int x = 9 * d + 8 + 1, y = 56;
    // The cell has the background colour of the whole picture, so a copied digit covers the one
    // before it and shows no box around itself.
    p.fillRect(9 * d + 8, y, 8, 8, QColor(16, 24, 16));
    // Each letter of the digit's string lights one stroke. For 1 the string is "bc", which lights
    // just the two strokes on the right.
    for (const char* s = segments[d]; *s; ++s) {
      // Letters run clockwise from the top bar, a to f, and g is the middle bar. Bars lie on rows
      // 56, 59 and 62, with the upright strokes on the two rows between them, so strokes never
      // overlap.
      switch (*s) {
        case 'a':
          p.fillRect(x + 1, y, 4, 1, ink);
          break;
        case 'b':
          p.fillRect(x + 5, y + 1, 1, 2, ink);
          break;
        case 'c':
          p.fillRect(x + 5, y + 4, 1, 2, ink);
          break;
        case 'd':
          p.fillRect(x + 1, y + 6, 4, 1, ink);
          break;
        case 'e':
          p.fillRect(x, y + 4, 1, 2, ink);
          break;
        case 'f':
          p.fillRect(x, y + 1, 1, 2, ink);
          break;
        case 'g':
          p.fillRect(x + 1, y + 3, 4, 1, ink);
          break;
      }
    }
  }
  return image;
}

QImage VolumeMark() {
  QImage image(12, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a loudspeaker outline is mirrored about y = 8: a small box from x 1 to 4, then a cone
  // that widens to x 8.
  QPainterPath speaker;
  speaker.moveTo(1, 6);
  speaker.lineTo(4, 6);
  speaker.lineTo(8, 2);
  speaker.lineTo(8, 14);
  speaker.lineTo(4, 10);
  speaker.lineTo(1, 10);
  speaker.closeSubpath();
  p.fillPath(speaker, QColor(40, 40, 60));
  return image;
}

// Drawn at 32 x 32 only; QuillonIcon scales this picture for other sizes.
QImage Icon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 120, 80));
  // Without this the default pen would put a thin black outline around both ellipses.
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(3, 3, 26, 26));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(9, 16, 8, 6));
  // The stem reaches down to row 18 and so overlaps the note head, which starts at 16; the two
  // join without a gap.
  p.fillRect(15, 7, 2, 12, Qt::white);
  return image;
}

// ---- menus -------------------------------------------------------------------------------
std::vector<MenuItemTemplate> PlayItems() {
  // Shared by the main menu and the panel's popup, each with its own copy. An entry with a null
  // text is a separator, and the volume entry has number 0 because it only opens its submenu.
  return {
      {"前曲", ID_PREVIOUS, {}},
      {"再生", ID_PLAY, {}},
      {"一時停止", ID_PAUSE, {}},
      {"停止", ID_STOP, {}},
      {"次曲", ID_NEXT, {}},
      {nullptr, 0, {}},
      {"リピート", ID_REPEAT, {}},
      {"ランダム", ID_RANDOM, {}},
      {"イントロ", ID_INTRO, {}},
      {nullptr, 0, {}},
      {"音量",
       0,
       {{"200%", ID_VOLUME_200, {}},
        {"100%", ID_VOLUME_100, {}},
        {" 75%", ID_VOLUME_75, {}},
        {" 50%", ID_VOLUME_50, {}},
        {" 25%", ID_VOLUME_25, {}}}},
      {"リバーブ", ID_REVERB, {}},
      {"コーラス", ID_CHORUS, {}},
      {"ドラムパワー", ID_DRUM_POWER, {}},
  };
}

std::vector<MenuItemTemplate> MainMenu() {
  // The text after the tab only displays the shortcut. The key itself works through the
  // accelerator table in MakeTable, so change both together. An ampersand marks the letter that
  // picks an item from the keyboard.
  return {
      {"ファイル(&F)",
       0,
       {{"開く...(&O)\tCtrl+O", ID_OPEN, {}},
        {nullptr, 0, {}},
        {"設定...", ID_SETTINGS, {}},
        {"MIDI チャネル...", ID_CHANNELS, {}},
        {nullptr, 0, {}},
        {"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", ID_EXIT, {}}}},
      {"演奏(&P)", 0, PlayItems()},
      {"表示(&V)",
       0,
       {{"発音テスト...", ID_SOUND_TEST, {}},
        {"現在の音色...", ID_TONES, {}},
        {"ファイル情報...", ID_FILE_INFO, {}}}},
      {"ﾍﾙﾌﾟ(&H)",
       0,
       {{"ﾄﾋﾟｯｸの検索(&H)", ID_HELP, {}},
        {"追加...", ID_ADDONS, {}},
        {nullptr, 0, {}},
        {"ﾊﾞｰｼﾞｮﾝ情報(Quillon) (&A)...", ID_ABOUT, {}}}},
  };
}

std::vector<MenuItemTemplate> PanelMenu() {
  std::vector<MenuItemTemplate> items = {{"開く...", ID_OPEN, {}}, {nullptr, 0, {}}};
  // The temporary vector that PlayItems returns lives until the loop ends, so the reference stays
  // valid; push_back copies each item.
  for (MenuItemTemplate& item : PlayItems()) items.push_back(item);
  items.push_back({nullptr, 0, {}});
  items.push_back({"設定...", ID_SETTINGS, {}});
  items.push_back({"MIDI チャネル...", ID_CHANNELS, {}});
  // The last five items go without the advanced menu.
  items.push_back({nullptr, 0, {}});
  // With the separator above, five items follow the channel entry, and PanelDlgProc deletes
  // exactly five from the end. An item added or removed here needs a new count there, or the wrong
  // entries vanish.
  items.push_back({"発音テスト...", ID_SOUND_TEST, {}});
  items.push_back({nullptr, 0, {}});
  items.push_back({"現在の音色...", ID_TONES, {}});
  items.push_back({"ファイル情報...", ID_FILE_INFO, {}});
  // The single outer entry exists so that GetSubMenu(0) returns the list as a popup.
  return {{"panel", 0, items}};
}

// ---- dialogs -----------------------------------------------------------------------------
DialogTemplate PanelTemplate() {
  // Places are in dialog units, not pixels: the picture control is 123 wide here, while its bitmap
  // is 215 pixels wide. TBS_FIXEDLENGTH on the position slider is what lets CreatePanel set its
  // thumb length.
  return {
      nullptr,
      0,
      0,
      164,
      63,
      WS_CHILD | WS_VISIBLE,
      {{IDC_METERS, "STATIC", "#109", 2, 2, 123, 46, kChild | SS_BITMAP | SS_SUNKEN},
       {IDC_VOLUME, "msctls_trackbar32", "", 128, 1, 14, 46, kChild | WS_TABSTOP | TBS_VERT | TBS_AUTOTICKS},
       {IDC_VOLUME_MARK, "STATIC", "#146", 146, 3, 7, 11, kChild | SS_BITMAP},
       {IDC_VOLUME_TEXT, "STATIC", "100", 143, 22, 18, 9, kChild | SS_CENTER},
       {IDC_POSITION, "msctls_trackbar32", "", 2, 49, 123, 12,
        kChild | WS_TABSTOP | TBS_NOTICKS | TBS_FIXEDLENGTH}}};
}

DialogTemplate VersionTemplate() {
  // "#128" names the icon registered under 128 in MakeTable. Both version lines are empty here and
  // need their text at run time. Number 0 marks items that no code has to find.
  return {"ﾊﾞｰｼﾞｮﾝ情報(Quillon)",
          0,
          0,
          170,
          62,
          kModal,
          {{0, "STATIC", "#128", 8, 8, 20, 20, kChild | SS_ICON},
           {IDC_VERSION_FULL, "STATIC", "", 36, 8, 126, 9, kLabel},
           {IDC_VERSION_SHORT, "STATIC", "", 36, 20, 126, 9, kLabel},
           {IDOK, "BUTTON", "OK", 114, 42, 48, 14, kButton | BS_DEFPUSHBUTTON}}};
}

DialogTemplate ChannelTemplate() {
  DialogTemplate t{"MIDI チャネル", 0, 0, 150, 196, kModal, {}};
  t.items.push_back({0, "STATIC", "無音", 36, 6, 24, 9, kLabel});
  t.items.push_back({0, "STATIC", "ドラム", 66, 6, 28, 9, kLabel});
  for (int c = 0; c < 16; ++c) {
    // Static, so the label texts outlive this call for a template that keeps them by pointer. Four
    // bytes hold the longest label, "16", with its terminator.
    static char labels[16][4];
    std::snprintf(labels[c], sizeof labels[c], "%d", c + 1);
    // Rows are 10 units apart: channel 1 lies at 18 and channel 16 at 168, which ends at 178
    // inside the height of 196.
    const int y = 18 + 10 * c;
    t.items.push_back({0, "STATIC", labels[c], 8, y + 1, 20, 9, kChild | SS_RIGHT});
    // The number carries the channel, counted from 0. Channel 10 has mute box 117 + 9 = 126 and
    // drum box 101 + 9 = 110, so a handler gets the channel back by subtracting the first number.
    t.items.push_back({IDC_MUTE_FIRST + unsigned(c), "BUTTON", "", 40, y, 12, 10, kCheck});
    t.items.push_back({IDC_DRUM_FIRST + unsigned(c), "BUTTON", "", 72, y, 12, 10, kCheck});
  }
  t.items.push_back({IDOK, "BUTTON", "OK", 96, 18, 48, 14, kButton | BS_DEFPUSHBUTTON});
  t.items.push_back({IDCANCEL, "BUTTON", "キャンセル", 96, 36, 48, 14, kButton});
  return t;
}

DialogTemplate SoundTestTemplate() {
  // CBS_DROPDOWN keeps the edit field open for typing, so a value need not come from the list. The
  // height of 80 given to these boxes includes the opened list.
  constexpr DWORD kCombo = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN;
  return {"発音",
          0,
          0,
          220,
          92,
          kModal,
          {{0, "STATIC", "TONE-BANK", 8, 8, 44, 9, kLabel},
           {IDC_TONE_BANK, "COMBOBOX", "", 54, 6, 40, 80, kCombo},
           {0, "STATIC", "TONE", 100, 8, 24, 9, kLabel},
           {IDC_TONE, "COMBOBOX", "", 126, 6, 40, 80, kCombo},
           {IDC_TONE_NOTE, "BUTTON", "ToneNoteOn", 8, 24, 56, 14, kButton},
           {IDC_TONE_72, "BUTTON", "72", 68, 24, 22, 14, kButton},
           {IDC_TONE_60_LONG, "BUTTON", "6～", 94, 24, 22, 14, kButton},
           {IDC_TONE_72_LONG, "BUTTON", "7～", 120, 24, 22, 14, kButton},
           {0, "STATIC", "DRUM-BANK", 8, 48, 44, 9, kLabel},
           {IDC_DRUM_BANK, "COMBOBOX", "", 54, 46, 40, 80, kCombo},
           {0, "STATIC", "DRUM", 100, 48, 24, 9, kLabel},
           {IDC_DRUM, "COMBOBOX", "", 126, 46, 40, 80, kCombo},
           {IDC_DRUM_NOTE, "BUTTON", "DrumNoteOn", 8, 64, 56, 14, kButton},
           {IDOK, "BUTTON", "OK", 166, 72, 48, 14, kButton | BS_DEFPUSHBUTTON}}};
}

DialogTemplate TonesTemplate() {
  // The text box is read-only, but its text can still be selected and copied. With no
  // ES_AUTOHSCROLL, long lines wrap at the right edge.
  return {"現在の音色",
          0,
          0,
          200,
          190,
          kModal,
          {{IDC_TONES_TEXT, "EDIT", "", 6, 6, 188, 156,
            kChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
           {IDC_TONES_REFRESH, "BUTTON", "更新", 94, 170, 48, 14, kButton},
           {IDOK, "BUTTON", "OK", 146, 170, 48, 14, kButton | BS_DEFPUSHBUTTON}}};
}

DialogTemplate FileInfoTemplate() {
  // The text box shares number 1002 with the one in the tones dialog, which is harmless while each
  // is looked up through its own window.
  return {"ファイル情報",
          0,
          0,
          220,
          160,
          kModal,
          {{IDC_FILE_TEXT, "EDIT", "", 6, 6, 208, 128,
            kChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
           {IDOK, "BUTTON", "OK", 166, 140, 48, 14, kButton | BS_DEFPUSHBUTTON}}};
}

DialogTemplate OpenChildTemplate() {
  // No title and no frame, because this template becomes a child inside the open dialog and adds
  // just one button to it.
  return {nullptr, 0, 0, 200, 20, WS_CHILD, {{IDC_OPEN_ALL, "BUTTON", "全て開く", 4, 3, 48, 14, kButton}}};
}

DialogTemplate GeneralPage() {
  // ES_NUMBER admits only typed digits, so the volume can be typed neither with a sign nor with a
  // fraction.
  return {"一般",
          0,
          0,
          210,
          110,
          kPage,
          {{0, "STATIC", "コンフィグファイル", 8, 8, 80, 9, kLabel},
           {IDC_CFG_FILE, "EDIT", "", 8, 20, 168, 12, kEdit},
           {IDC_CFG_BROWSE, "BUTTON", "...", 180, 19, 22, 14, kButton},
           {0, "STATIC", "音量 (%)", 8, 42, 40, 9, kLabel},
           {IDC_SHEET_VOLUME, "EDIT", "", 52, 40, 32, 12, kEdit | ES_NUMBER},
           {IDC_FREE_INST, "BUTTON", "音色データを再生終了時に解放", 8, 62, 190, 10, kCheck}}};
}

DialogTemplate OutputPage() {
  // The order of the radio buttons matters. WS_GROUP on the 16 bit button ends the group begun by
  // mono; without it all four would form one group, and choosing 8 bit would clear the stereo
  // mark. The output list is CBS_DROPDOWNLIST and allows only its own entries, while the rate box
  // also takes a typed value.
  return {"出力",
          0,
          0,
          210,
          110,
          kPage,
          {{0, "STATIC", "出力先", 8, 8, 36, 9, kLabel},
           {IDC_OUT_MODE, "COMBOBOX", "", 48, 6, 154, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST},
           {0, "STATIC", "ファイル", 8, 26, 36, 9, kLabel},
           {IDC_OUT_FILE, "EDIT", "", 48, 24, 128, 12, kEdit},
           {IDC_OUT_BROWSE, "BUTTON", "...", 180, 23, 22, 14, kButton},
           {0, "STATIC", "レート", 8, 46, 36, 9, kLabel},
           {IDC_RATE, "COMBOBOX", "", 48, 44, 50, 60, kChild | WS_TABSTOP | CBS_DROPDOWN},
           {0, "STATIC", "ﾌﾗｸﾞﾒﾝﾄ", 108, 46, 36, 9, kLabel},
           {IDC_FRAGMENTS, "EDIT", "", 148, 44, 28, 12, kEdit | ES_NUMBER},
           {IDC_MONO, "BUTTON", "モノラル", 8, 66, 50, 10, kRadio | WS_GROUP | WS_TABSTOP},
           {IDC_STEREO, "BUTTON", "ステレオ", 62, 66, 50, 10, kRadio},
           {IDC_16BIT, "BUTTON", "16 bit", 8, 82, 50, 10, kRadio | WS_GROUP | WS_TABSTOP},
           {IDC_8BIT, "BUTTON", "8 bit", 62, 82, 50, 10, kRadio}}};
}

DialogTemplate SynthPage() {
  // The numbers on this page repeat those of other pages, so its controls can be told apart only
  // together with the page's window.
  return {"MIDI 合成",
          0,
          0,
          210,
          110,
          kPage,
          {{0, "STATIC", "コントロールレート", 8, 8, 80, 9, kLabel},
           {IDC_CTRL_PSEC, "EDIT", "", 92, 6, 36, 12, kEdit | ES_NUMBER},
           {0, "STATIC", "最大発音数", 8, 26, 80, 9, kLabel},
           {IDC_VOICES, "EDIT", "", 92, 24, 36, 12, kEdit | ES_NUMBER},
           {IDC_FAST_DECAY, "BUTTON", "エンベロープ効果を早める", 8, 46, 190, 10, kCheck},
           {IDC_PROMPT_PAN, "BUTTON", "パンの即時処理", 8, 60, 190, 10, kCheck},
           {IDC_PRE_RESAMPLE, "BUTTON", "再生レートへの補間処理", 8, 74, 190, 10, kCheck}}};
}

DialogTemplate EnvironmentPage() {
  return {"環境",
          0,
          0,
          210,
          110,
          kPage,
          {{IDC_SAVE_MOVEMENT, "BUTTON", "動作状態の保存", 8, 8, 190, 10, kCheck},
           {IDC_HIGH_PRIORITY, "BUTTON", "再生優先度を上げる", 8, 22, 190, 10, kCheck}}};
}

ResourceTable MakeTable() {
  // Each kind of resource has its own map, so equal numbers don't collide: 136 is at once a
  // bitmap, a toolbar and a dialog.
  ResourceTable t;
  t.menus[IDR_MAIN] = MainMenu();
  t.menus[IDR_PANEL_MENU] = PanelMenu();
  // With FVIRTKEY the 'O' is a key code, so shift and caps lock don't change its meaning. Mind the
  // key names: VK_NEXT is Page Down and goes to the previous song, while VK_PRIOR is Page Up and
  // goes to the next one.
  t.accelerators[IDR_MAIN] = {{FVIRTKEY | FCONTROL, 'O', ID_OPEN},
                              {FVIRTKEY | FCONTROL, VK_NEXT, ID_PREVIOUS},
                              {FVIRTKEY | FCONTROL, VK_INSERT, ID_PLAY},
                              {FVIRTKEY | FCONTROL, VK_HOME, ID_PAUSE},
                              {FVIRTKEY | FCONTROL, VK_END, ID_STOP},
                              {FVIRTKEY | FCONTROL, VK_PRIOR, ID_NEXT},
                              {FVIRTKEY, VK_F1, ID_HELP}};
  // Tooltips after the '\n' of each command's string.
  t.strings[IDR_MAIN] = "Quillon";
  t.strings[ID_OPEN] = "\n開く";
  t.strings[ID_PREVIOUS] = "\n前曲";
  // This text and the one for forward tell the user to keep the button pressed.
  t.strings[ID_REWIND] = "\n戻し(押し続けてください)";
  t.strings[ID_PLAY] = "\n再生";
  t.strings[ID_PAUSE] = "\n一時停止";
  t.strings[ID_STOP] = "\n停止";
  t.strings[ID_FORWARD] = "\n進み(押し続けてください)";
  t.strings[ID_NEXT] = "\n次曲";
  t.strings[ID_ABOUT] = "\nﾊﾞｰｼﾞｮﾝ情報";
  // Buttons take the pictures of the strip in order, and a separator takes none: open is picture
  // 0, previous is 1 and version is 8. A button inserted here needs a picture at the same place in
  // ToolbarStrip. Picture 9 has no entry, since it serves the play button.
  t.toolbars[IDB_TOOLBAR] = {IDB_TOOLBAR,
                             16,
                             15,
                             {ID_OPEN, ID_SEPARATOR, ID_PREVIOUS, ID_REWIND, ID_PLAY, ID_PAUSE, ID_STOP,
                              ID_FORWARD, ID_NEXT, ID_SEPARATOR, ID_ABOUT}};
  // Pictures are entered as functions, so building the table draws none of them, whereas menus and
  // dialog templates are built right here.
  t.bitmaps[IDB_TOOLBAR] = &ToolbarStrip;
  t.bitmaps[IDB_METER_AREA] = &MeterArea;
  t.bitmaps[IDB_VOLUME_MARK] = &VolumeMark;
  t.icons[IDR_MAIN] = &Icon;
  // The same picture again under the number that the version dialog names as "#128".
  t.icons[128] = &Icon;
  t.dialogs[IDD_PANEL] = PanelTemplate();
  t.dialogs[IDD_VERSION] = VersionTemplate();
  t.dialogs[IDD_CHANNELS] = ChannelTemplate();
  t.dialogs[IDD_SOUND_TEST] = SoundTestTemplate();
  t.dialogs[IDD_TONES] = TonesTemplate();
  t.dialogs[IDD_FILE_INFO] = FileInfoTemplate();
  t.dialogs[IDD_OPEN_CHILD] = OpenChildTemplate();
  t.dialogs[IDD_PAGE_GENERAL] = GeneralPage();
  t.dialogs[IDD_PAGE_OUTPUT] = OutputPage();
  t.dialogs[IDD_PAGE_SYNTH] = SynthPage();
  t.dialogs[IDD_PAGE_ENVIRONMENT] = EnvironmentPage();
  return t;
}

}  // namespace

const ResourceTable& Resources() {
  // Built at the first call and kept until the program ends, so the returned reference stays valid
  // and later calls cost nothing. C++ lets only one thread run the initialisation.
  static const ResourceTable table = MakeTable();
  return table;
}

QImage QuillonIcon(int size) {
  // Each size is scaled from the 32-pixel picture, so large sizes come out softer. Source and
  // target are both square, so ignoring the aspect ratio distorts nothing.
  return Icon().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace quillon
