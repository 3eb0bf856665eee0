// Kestrim's resources.
#include "programs/kestrim/resources/kestrim_resources.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/ui/dialog_shorthands.h"
#include "platform/ui/ui.h"
#include "programs/common/CAboutBox.h"
#include "programs/kestrim/resources/kestrim_ids.h"

namespace kestrim {

// AboutTemplate is registered under IDD_ABOUTBOX while the class carries its own IDD; if the two
// differed, the box's number would have no template here, so a difference stops the build.
static_assert(CAboutBox::IDD == IDD_ABOUTBOX);

namespace {

using namespace dialog_shorthands;

constexpr UINT VK_F6 = VK_F1 + 5, VK_F7 = VK_F1 + 6;

QImage Blank(int w, int h, const QColor& fill) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// A small waveform across a rectangle, the editor's emblem.
void Wave(QPainter& p, const QRectF& r, const QColor& colour, double width) {
  QPainterPath path;
  for (int i = 0; i <= 48; ++i) {
    const double t = i / 48.0;
    // Two full sine periods, fading to e^-1.5, about 0.22, at the right end. y grows downward, so
    // the minus makes the first swing go up. At t = 0.125 the swing is 0.45 × 0.83, about 0.37 of
    // the height, so the curve stays inside r.
    const double y = r.center().y() - std::sin(t * 2 * M_PI * 2) * std::exp(-1.5 * t) * r.height() * 0.45;
    const QPointF at(r.left() + t * r.width(), y);
    // The first point has to be a moveTo; a path begun with lineTo would start with a line from
    // the origin.
    i ? path.lineTo(at) : path.moveTo(at);
  }
  p.setPen(QPen(colour, width));
  p.drawPath(path);
}

}  // namespace

QImage KestrimIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  p.setBrush(QColor(16, 24, 40));
  // Measures are shares of the size, but the pens never fall below one pixel: the border is 2 wide
  // at size 64, 1 at 32, and still 1 at 16, where 16 / 32 would give 0.5.
  p.setPen(QPen(QColor(90, 110, 140), std::max(1.0, s / 32)));
  p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.14, s * 0.14);
  p.setPen(QPen(QColor(128, 128, 128), std::max(1.0, s / 48)));
  p.drawLine(QPointF(s * 0.14, s * 0.5), QPointF(s * 0.86, s * 0.5));
  // The rectangle runs from 0.2 to 0.8 of the height, so the wave swings about the grey axis at
  // 0.5. Drawn last, it lies over the axis.
  Wave(p, QRectF(s * 0.14, s * 0.2, s * 0.72, s * 0.6), QColor(255, 40, 40), std::max(1.0, s / 16));
  return image;
}

namespace {

QImage Icon() { return KestrimIcon(32); }

// The tool bar's images, 16 x 15, in the order of its buttons.
QImage ToolBarStrip() {
  // Twelve images for the twelve commands of the tool bar in Table(), whose separators take no
  // image. A new button needs its picture at the same place in this order and a higher kCount, or
  // the buttons after it show the wrong pictures.
  constexpr int kW = 16, kH = 15, kCount = 12;
  QImage strip = Blank(kW * kCount, kH, QColor(192, 192, 192));
  QPainter p(&strip);
  const QColor ink(0, 0, 0), blue(0, 0, 160), red(200, 0, 0), green(0, 140, 0);
  auto at = [&](int i) { return i * kW; };
  // 0 save: a disk.
  p.fillRect(at(0) + 2, 2, 12, 12, blue);
  p.fillRect(at(0) + 4, 2, 8, 4, Qt::white);
  p.fillRect(at(0) + 5, 9, 6, 5, QColor(224, 224, 224));
  // 1 undo: a hooked arrow.
  p.setPen(QPen(ink, 2));
  // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so this is
  // the upper half of the ellipse.
  p.drawArc(QRect(at(1) + 3, 4, 10, 8), 0, 180 * 16);
  p.drawLine(at(1) + 3, 8, at(1) + 3, 4);
  // 2 cut: scissors.
  p.setPen(QPen(ink, 1));
  p.drawLine(at(2) + 5, 1, at(2) + 10, 9);
  p.drawLine(at(2) + 10, 1, at(2) + 5, 9);
  p.drawEllipse(at(2) + 2, 9, 4, 4);
  p.drawEllipse(at(2) + 9, 9, 4, 4);
  // 3 copy: two pages.
  p.fillRect(at(3) + 2, 1, 8, 10, Qt::white);
  // A one-pixel outline covers one pixel more than the given width and height, so 7 by 9 frames
  // the 8 by 10 page exactly. No brush is set yet, so the page stays white.
  p.drawRect(at(3) + 2, 1, 7, 9);
  p.fillRect(at(3) + 6, 4, 8, 10, Qt::white);
  p.drawRect(at(3) + 6, 4, 7, 9);
  // 4 paste: a board with a page.
  p.fillRect(at(4) + 2, 2, 10, 12, QColor(160, 120, 40));
  p.fillRect(at(4) + 7, 6, 7, 8, Qt::white);
  p.drawRect(at(4) + 7, 6, 6, 7);
  // 5 delete: a cross.
  p.setPen(QPen(red, 2));
  p.drawLine(at(5) + 3, 3, at(5) + 12, 12);
  p.drawLine(at(5) + 12, 3, at(5) + 3, 12);
  // 6 convert: two arrows.
  p.setPen(QPen(green, 2));
  p.drawLine(at(6) + 2, 5, at(6) + 13, 5);
  p.drawLine(at(6) + 13, 10, at(6) + 2, 10);
  p.drawLine(at(6) + 10, 2, at(6) + 13, 5);
  p.drawLine(at(6) + 5, 13, at(6) + 2, 10);
  // 7 play: a triangle.
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  p.drawPolygon(QPolygon({QPoint(at(7) + 4, 2), QPoint(at(7) + 13, 7), QPoint(at(7) + 4, 12)}));
  // 8 tone preview: a speaker.
  p.setBrush(ink);
  p.drawPolygon(QPolygon({QPoint(at(8) + 2, 5), QPoint(at(8) + 6, 5), QPoint(at(8) + 10, 1),
                          QPoint(at(8) + 10, 13), QPoint(at(8) + 6, 9), QPoint(at(8) + 2, 9)}));
  // 9 loop display: a loop between two lines.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(blue, 1));
  p.drawLine(at(9) + 3, 1, at(9) + 3, 13);
  p.drawLine(at(9) + 12, 1, at(9) + 12, 13);
  p.setPen(QPen(red, 1));
  p.drawEllipse(at(9) + 4, 4, 7, 6);
  // 10 envelope: a rising and falling path.
  p.setPen(QPen(QColor(200, 0, 200), 1));
  p.drawPolyline(QPolygon({QPoint(at(10) + 1, 13), QPoint(at(10) + 4, 2), QPoint(at(10) + 7, 6),
                           QPoint(at(10) + 11, 6), QPoint(at(10) + 14, 13)}));
  // 11 help: a question mark.
  p.setPen(ink);
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(at(11), 0, kW, kH), Qt::AlignCenter, "?");
  return strip;
}

// The tabs' images, 16 pixels wide; the teal mask colour is transparent.
QImage TabImages() {
  constexpr int kW = 16, kCount = 13;
  // Of the thirteen cells only 3, 4, 11 and 12 are drawn; the others stay wholly in the mask
  // colour. The numbers are positions in the strip, so closing the gaps would move the images.
  QImage strip = Blank(kW * kCount, 16, QColor(0, 128, 128));
  QPainter p(&strip);
  auto page = [&](int i, const QColor& lines) {
    p.fillRect(i * kW + 3, 1, 10, 14, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(i * kW + 3, 1, 9, 13);
    for (int y = 4; y < 13; y += 3) p.fillRect(i * kW + 5, y, 6, 1, lines);
  };
  page(3, QColor(0, 0, 160));
  page(4, QColor(0, 128, 0));
  p.fillRect(11 * kW + 1, 2, 14, 12, Qt::black);
  Wave(p, QRectF(11 * kW + 2, 3, 12, 10), QColor(255, 0, 0), 1);
  p.fillRect(12 * kW + 1, 2, 14, 12, Qt::black);
  for (int i = 0; i < 6; ++i) {
    // Uneven but fixed bar heights: 2, 9, 6, 3, 10, 7 for i from 0 to 5. Starting each bar at 13 -
    // h puts their feet on one row, and the tallest begins at y = 3, inside the black plate that
    // starts at 2.
    const int h = 2 + (i * 7) % 10;
    p.fillRect(12 * kW + 2 + 2 * i, 13 - h, 1, h, QColor(0, 255, 0));
  }
  return strip;
}

// The picture across the top of the About box.
QImage AboutPicture() {
  QImage image = Blank(240, 40, QColor(0, 0, 0));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(128, 128, 128));
  p.drawLine(0, 20, 240, 20);
  // The rectangle's centre, 4 + 32 / 2 = 20, sets the wave on the grey line.
  Wave(p, QRectF(8, 4, 224, 32), QColor(255, 0, 0), 2);
  return image;
}

// An entry with a null text is a separator, and one with id 0 and children is a submenu. The text
// after a tab is only a label and binds no key: Ctrl+S, for one, works through its entry in
// Accelerators(), so changing such a key means changing both places.
std::vector<MenuItemTemplate> MainMenu() {
  return {
      {"ファイル(&F)",
       0,
       {{"上書き保存(&S)\tCtrl+S", ID_FILE_SAVE, {}},
        {"名前を付けて保存(&A)...", ID_FILE_SAVE_AS, {}},
        {nullptr, 0, {}},
        {"ﾌﾟﾛﾊﾟﾃｨ..\tAlt+Enter", ID_PROPERTIES, {}},
        {"WAVE ﾌｧｲﾙの読み込み...", ID_IMPORT_WAVE, {}},
        {"WAVE ﾌｧｲﾙへ保存..", ID_EXPORT_WAVE, {}},
        {nullptr, 0, {}},
        {"設定...", ID_SETTINGS, {}},
        {nullptr, 0, {}},
        {"最近使ったファイル", ID_FILE_MRU_FILE1, {}},
        {nullptr, 0, {}},
        {"アプリケーションの終了(&X)", ID_APP_EXIT, {}}}},
      {"編集(&E)",
       0,
       {{"元に戻す(&U)\tCtrl+Z", ID_EDIT_UNDO, {}},
        {nullptr, 0, {}},
        {"切り取り(&T)\tCtrl+X", ID_EDIT_CUT, {}},
        {"ｺﾋﾟｰ(&C)\tCtrl+C", ID_EDIT_COPY, {}},
        {"貼り付け(&P)\tCtrl+V", ID_EDIT_PASTE, {}},
        {"削除...\tDelete", ID_EDIT_CLEAR, {}},
        {nullptr, 0, {}},
        {"選択範囲波形表示", ID_ZOOM_SELECTION, {}}}},
      {"変換(&C)",
       0,
       {{"変換\tCtrl+Enter", ID_CONVERT, {}},
        {"ﾂﾘｰ選択再表示\tF5", ID_TREE_REFRESH, {}},
        {nullptr, 0, {}},
        {"ﾙｰﾌﾟ位置の補正...\tCtrl+1", ID_LOOP_CORRECTION, {}},
        {"基本周波数の補正...\tCtrl+2", ID_BASE_FREQUENCY, {}},
        {"音色切り替え周波数の補正...\tCtrl+3", ID_SWITCH_FREQUENCY, {}},
        {"ｴﾝﾍﾞﾛｰﾌﾟの補正...\tCtrl+4", ID_ENVELOPE_CORRECTION, {}},
        {"AM変調の補正...\tCtrl+5", ID_TREMOLO_CORRECTION, {}},
        {"FM変調の補正...\tCtrl+6", ID_VIBRATO_CORRECTION, {}}}},
      {"再生(&P)",
       0,
       {{"発音...\tF6", ID_PLAY, {}},
        {"発音ﾌﾟﾚﾋﾞｭｰ\tF7", ID_TONE_PREVIEW, {}},
        {nullptr, 0, {}},
        {"44100Hz", ID_RATE_44100, {}},
        {"48000Hz", ID_RATE_48000, {}},
        {"192000Hz", ID_RATE_192000, {}},
        {nullptr, 0, {}},
        {"ｵｰﾊﾞｰｻﾝﾌﾟﾘﾝｸﾞ", ID_OVERSAMPLING, {}},
        {"補間精度を上げる", ID_FINE_INTERPOLATION, {}}}},
      {"表示(&V)",
       0,
       {{"ﾂｰﾙ ﾊﾞｰ(&T)", ID_VIEW_TOOLBAR, {}},
        {"ｽﾃｰﾀｽ ﾊﾞｰ(&S)", ID_VIEW_STATUS_BAR, {}},
        {"ｽﾞｰﾑ ﾊﾞｰ", ID_VIEW_WAVE_BAR, {}},
        {nullptr, 0, {}},
        {"ﾙｰﾌﾟ開始終了", ID_LOOP_DISPLAY, {}},
        {"ｴﾝﾍﾞﾛｰﾌﾟ", ID_ENVELOPE_DISPLAY, {}}}},
      {"ヘルプ(&H)",
       0,
       {{"ヘルプ(&H)", ID_HELP_FINDER, {}}, {nullptr, 0, {}}, {"バージョン情報(&A)...", ID_APP_ABOUT, {}}}},
  };
}

// The commands carry the same ids as in the main menu, so a command handler serves both. The texts
// are separate copies, and a renamed command has to be changed in each menu.
std::vector<MenuItemTemplate> WaveMenu() {
  return {{"波形",
           0,
           {{"元に戻す(&U)\tCtrl+Z", ID_EDIT_UNDO, {}},
            {nullptr, 0, {}},
            {"切り取り(&T)\tCtrl+X", ID_EDIT_CUT, {}},
            {"ｺﾋﾟｰ(&C)\tCtrl+C", ID_EDIT_COPY, {}},
            {"貼り付け(&P)\tCtrl+V", ID_EDIT_PASTE, {}},
            {"削除...\tDelete", ID_EDIT_CLEAR, {}},
            {nullptr, 0, {}},
            {"ﾙｰﾌﾟ開始終了", ID_LOOP_DISPLAY, {}},
            {"ｴﾝﾍﾞﾛｰﾌﾟ", ID_ENVELOPE_DISPLAY, {}},
            {"発音ﾌﾟﾚﾋﾞｭｰ\tF7", ID_TONE_PREVIEW, {}},
            {nullptr, 0, {}},
            {"選択範囲波形表示", ID_ZOOM_SELECTION, {}}}}};
}

std::vector<AcceleratorEntry> Accelerators() {
  // With FVIRTKEY the key is a virtual-key code, so letters are written as capitals and Caps Lock
  // makes no difference. Modifiers have to match exactly: plain Delete clears while Shift+Delete
  // cuts, and F6 needs four entries to play with Ctrl, Shift, both or neither held.
  constexpr UINT V = FVIRTKEY, C = FVIRTKEY | FCONTROL, S = FVIRTKEY | FSHIFT, A = FVIRTKEY | FALT;
  return {{C, 'S', ID_FILE_SAVE},
          {C, 'Z', ID_EDIT_UNDO},
          {C, 'X', ID_EDIT_CUT},
          {S, VK_DELETE, ID_EDIT_CUT},
          {C, 'C', ID_EDIT_COPY},
          {C, VK_INSERT, ID_EDIT_COPY},
          {C, 'V', ID_EDIT_PASTE},
          {S, VK_INSERT, ID_EDIT_PASTE},
          {V, VK_DELETE, ID_EDIT_CLEAR},
          {A, VK_RETURN, ID_PROPERTIES},
          {C, '1', ID_LOOP_CORRECTION},
          {C, '2', ID_BASE_FREQUENCY},
          {C, '3', ID_SWITCH_FREQUENCY},
          {C, '4', ID_ENVELOPE_CORRECTION},
          {C, '5', ID_TREMOLO_CORRECTION},
          {C, '6', ID_VIBRATO_CORRECTION},
          {V, VK_F6, ID_PLAY},
          {C, VK_F6, ID_PLAY},
          {S, VK_F6, ID_PLAY},
          {C | FSHIFT, VK_F6, ID_PLAY},
          {V, VK_F7, ID_TONE_PREVIEW},
          {C, VK_RETURN, ID_CONVERT}};
}

DialogTemplate WaveBarTemplate() {
  constexpr DWORD kButton = BS_PUSHBUTTON | kVisible;
  constexpr DWORD kTrack = TBS_NOTICKS | kVisible;
  // A child window without a caption, as it sits inside the frame. Positions are dialog units, and
  // each group of four buttons abuts: 104, 118, 132, 146 at a width of 14. The combo box's height
  // of 80 includes its dropped list. The X and Y labels share IDC_UNNAMED, so code cannot tell
  // them apart by id.
  return {nullptr,
          0,
          0,
          470,
          16,
          WS_CHILD,
          {{IDC_UNNAMED, "STATIC", "X", 4, 4, 8, 8, SS_LEFT | kVisible},
           {IDC_X_SLIDER, "msctls_trackbar32", "", 12, 2, 90, 12, kTrack},
           {IDC_X_FIRST, "BUTTON", "|<", 104, 2, 14, 12, kButton},
           {IDC_X_LESS, "BUTTON", "<", 118, 2, 14, 12, kButton},
           {IDC_X_MORE, "BUTTON", ">", 132, 2, 14, 12, kButton},
           {IDC_X_LAST, "BUTTON", ">|", 146, 2, 14, 12, kButton},
           {IDC_UNNAMED, "STATIC", "Ｙ", 166, 4, 8, 8, SS_LEFT | kVisible},
           {IDC_Y_SLIDER, "msctls_trackbar32", "", 176, 2, 60, 12, kTrack},
           {IDC_Y_FIRST, "BUTTON", "|<", 238, 2, 14, 12, kButton},
           {IDC_Y_LESS, "BUTTON", "<", 252, 2, 14, 12, kButton},
           {IDC_Y_MORE, "BUTTON", ">", 266, 2, 14, 12, kButton},
           {IDC_Y_LAST, "BUTTON", ">|", 280, 2, 14, 12, kButton},
           {IDC_ONE_VALUE, "BUTTON", "x1", 300, 2, 18, 12, kButton},
           {IDC_ONE_TO_ONE, "BUTTON", "1:1", 320, 2, 18, 12, kButton},
           {IDC_LOOP_START, "BUTTON", "|-", 344, 2, 16, 12, kButton},
           {IDC_LOOP_END, "BUTTON", "-|", 362, 2, 16, 12, kButton},
           {IDC_SECONDS, "COMBOBOX", "", 384, 2, 40, 80, kList}}};
}

DialogTemplate AboutTemplate() {
  // "#142" and "#128" name the picture IDB_ABOUT and the icon IDR_MAINFRAME by number. They are
  // plain text, so a change of those constants does not reach them and has to be repeated here.
  // The version and engine lines start empty and have ids of their own, so their text can be set
  // at run time.
  return {"ﾊﾞｰｼﾞｮﾝ情報(Kestrim)",
          0,
          0,
          180,
          92,
          WS_POPUP | WS_CAPTION | WS_SYSMENU,
          {{0, "STATIC", "#142", 6, 4, 168, 28, SS_BITMAP | WS_VISIBLE},
           {0, "STATIC", "#128", 8, 38, 20, 20, SS_ICON | WS_VISIBLE},
           {0, "STATIC", "Kestrim", 36, 36, 60, 10, SS_LEFT | WS_VISIBLE},
           {IDC_ABOUT_VERSION, "STATIC", "", 96, 36, 80, 10, SS_LEFT | WS_VISIBLE},
           {0, "STATIC", "発音", 36, 50, 60, 10, SS_LEFT | WS_VISIBLE},
           {IDC_ABOUT_ENGINE, "STATIC", "", 36, 62, 140, 10, SS_LEFT | WS_VISIBLE},
           {IDOK, "BUTTON", "OK", 134, 74, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP}}};
}

const ResourceTable& Table() {
  // Built on the first call and kept until the program ends, because RegisterResources is handed
  // its address.
  static const ResourceTable table = [] {
    ResourceTable t;
    // Menu, accelerators, title string, tool bar and icon share the number IDR_MAINFRAME, by which
    // a framework frame loads them together. Each kind has its own map, so equal numbers do not
    // collide.
    t.menus[IDR_MAINFRAME] = MainMenu();
    t.menus[IDR_WAVE_MENU] = WaveMenu();
    t.accelerators[IDR_MAINFRAME] = Accelerators();
    // The framework's document string: seven fields parted by line feeds and told apart by
    // position alone. The second, fourth and fifth are empty here, but their line feeds must stay,
    // or "Kestrim.Document" would no longer be the sixth.
    t.strings[IDR_MAINFRAME] = "Kestrim\n\nKestrim\n\n\nKestrim.Document\nKestrim Document";
    t.strings[AFX_IDS_IDLEMESSAGE] = "レディ";
    t.strings[ID_INDICATOR_KANA] = "ｶﾅ";
    t.strings[ID_INDICATOR_CAPS] = "CAP";
    t.strings[ID_INDICATOR_NUM] = "NUM";
    t.strings[ID_INDICATOR_SCRL] = "SCRL";
    t.toolbars[IDR_MAINFRAME] = {
        IDB_TOOLBAR,
        16,
        15,
        {ID_FILE_SAVE, ID_SEPARATOR, ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_CLEAR,
         ID_SEPARATOR, ID_CONVERT, ID_PLAY, ID_TONE_PREVIEW, ID_SEPARATOR, ID_LOOP_DISPLAY,
         ID_ENVELOPE_DISPLAY, ID_SEPARATOR, ID_HELP_FINDER}};
    t.dialogs[IDD_ABOUTBOX] = AboutTemplate();
    t.dialogs[IDD_WAVE_BAR] = WaveBarTemplate();
    // The pictures are entered as functions, not images, so building the table draws nothing.
    t.bitmaps[IDB_TOOLBAR] = &ToolBarStrip;
    t.bitmaps[IDB_TAB_IMAGES] = &TabImages;
    t.bitmaps[IDB_ABOUT] = &AboutPicture;
    t.icons[IDR_MAINFRAME] = &Icon;
    return t;
  }();
  return table;
}

}  // namespace
}  // namespace kestrim

void RegisterKestrimResources() {
  static bool registered = false;
  // Later calls do nothing, so the table is registered once however often this is called. The flag
  // is a plain bool without a lock, so calls belong on one thread.
  if (registered) return;
  registered = true;
  RegisterResources(&kestrim::Table());
}
