#include "programs/common/resources/panel_bitmaps.h"

#include <cstring>
#include <vector>

#include "programs/common/panel_display.h"

namespace corvane {
namespace {

constexpr QRgb FromColorRef(uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The panel's colours. The liquid-crystal look: dark ink and faint unlit segments on the
// meter background.
const QRgb kBackground = FromColorRef(panel::kMeterBackground);
const QRgb kInk = qRgb(24, 32, 0);
const QRgb kGhost = qRgb(122, 122, 0);
const QRgb kShade = qRgb(96, 96, 0);
const QRgb kLight = qRgb(168, 168, 48);
const QRgb kOutputPeak = FromColorRef(panel::kOutputPeak);
const QRgb kTonePeak = FromColorRef(panel::kTonePeak);
const QRgb kDrumPeak = FromColorRef(panel::kDrumPeak);

// Bars: lit rows alternate with darker ones so that a bar reads as a column of segments,
// and the top quarter warns in a hotter colour.
struct BarColours {
  QRgb lit, dim, hot, hotDim;
};
const BarColours kToneBar{qRgb(240, 240, 64), qRgb(176, 176, 32), qRgb(255, 136, 48), qRgb(192, 96, 24)};
const BarColours kDrumBar{qRgb(255, 168, 56), qRgb(192, 120, 32), qRgb(255, 88, 40), qRgb(192, 56, 24)};
const BarColours kOutputBar{qRgb(72, 232, 72), qRgb(40, 168, 40), qRgb(255, 72, 40), qRgb(184, 40, 24)};

struct Lamp {
  const char* label;
  QRgb fill;
};
const Lamp kLamps[panel::kLampPictures] = {
    {"", kBackground},           {"GM", kOutputPeak}, {"GS", kDrumPeak},
    {"XG", qRgb(136, 208, 255)}, {"GM2", kTonePeak},
};

// A 3 x 5 font for the labels: five rows of three columns, '#' set.
struct SmallGlyph {
  char c;
  const char* rows[5];
};
const SmallGlyph kSmallFont[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}}, {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "##."}},
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}}, {'M', {"#.#", "###", "###", "#.#", "#.#"}},
    {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}}, {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}}, {'/', {"..#", "..#", ".#.", "#..", "#.."}},
};

// Segments of the 8 x 8 digits: a top, b top right, c bottom right, d bottom, e bottom
// left, f top left, g middle. The digit is 6 x 7 with a free column on each side.
const char* const kSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                   "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};

class Pixels {
 public:
  Pixels(int width, int height, QRgb fill) : image_(width, height, QImage::Format_RGB32) {
    image_.fill(fill);
  }
  void Fill(int x, int y, int cx, int cy, QRgb c) {
    for (int j = y; j < y + cy; ++j)
      for (int i = x; i < x + cx; ++i)
        if (image_.rect().contains(i, j)) image_.setPixel(i, j, c);
  }
  void Frame(int x, int y, int cx, int cy, QRgb c) {
    Fill(x, y, cx, 1, c);
    Fill(x, y + cy - 1, cx, 1, c);
    Fill(x, y, 1, cy, c);
    Fill(x + cx - 1, y, 1, cy, c);
  }
  int TextWidth(const char* text) const { return text[0] ? int(std::strlen(text)) * 4 - 1 : 0; }
  void Text(int x, int y, const char* text, QRgb c) {
    for (; *text; ++text, x += 4)
      for (const SmallGlyph& g : kSmallFont)
        if (g.c == *text)
          for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 3; ++col)
              if (g.rows[r][col] == '#') Fill(x + col, y + r, 1, 1, c);
  }
  void Digit(int x, int y, int d, QRgb lit, QRgb unlit) {
    for (char s : std::string("abcdefg")) Segment(x, y, s, std::strchr(kSegments[d], s) ? lit : unlit);
  }
  QImage& image() { return image_; }

 private:
  void Segment(int x, int y, char s, QRgb c) {
    switch (s) {
      case 'a':
        Fill(x + 2, y, 4, 1, c);
        break;
      case 'b':
        Fill(x + 6, y + 1, 1, 2, c);
        break;
      case 'c':
        Fill(x + 6, y + 4, 1, 2, c);
        break;
      case 'd':
        Fill(x + 2, y + 6, 4, 1, c);
        break;
      case 'e':
        Fill(x + 1, y + 4, 1, 2, c);
        break;
      case 'f':
        Fill(x + 1, y + 1, 1, 2, c);
        break;
      case 'g':
        Fill(x + 2, y + 3, 4, 1, c);
        break;
    }
  }
  QImage image_;
};

QImage MeterBar(const BarColours& colours) {
  Pixels bar(panel::kMeterWidth, panel::kMeterRows, kBackground);
  for (int row = 0; row < panel::kMeterRows; ++row) {
    const int fromBottom = panel::kMeterRows - 1 - row;
    const bool hot = fromBottom >= panel::kMeterRows * 3 / 4;
    const bool lit = fromBottom % 2 == 0;
    bar.Fill(0, row, panel::kMeterWidth, 1,
             hot ? (lit ? colours.hot : colours.hotDim) : (lit ? colours.lit : colours.dim));
  }
  return bar.image();
}

// Every colour of the panel, so that a palette display can show them all.
QVector<QRgb> PanelColours() {
  QVector<QRgb> table = {kBackground,        kInk, kGhost, kShade, kLight, kOutputPeak, kTonePeak, kDrumPeak,
                         qRgb(136, 208, 255)};
  for (const BarColours* b : {&kToneBar, &kDrumBar, &kOutputBar})
    for (QRgb c : {b->lit, b->dim, b->hot, b->hotDim}) table.push_back(c);
  return table;
}

// A channel's number under its meter: one digit as the counters' glyphs; 10 to 16 in the
// small font with a narrow leading 1, so that neighbouring numbers stay apart.
void ChannelLabel(Pixels& p, int x, int number) {
  if (number < 10) {
    p.Digit(x, panel::kGlyphY, number, kInk, kGhost);
  } else {
    p.Fill(x + 1, panel::kGlyphY + 1, 1, 5, kInk);
    const char units[2] = {char('0' + number % 10), 0};
    p.Text(x + 3, panel::kGlyphY + 1, units, kInk);
  }
}

}  // namespace

CounterPlaces PlayerCounterPlaces() {
  using namespace panel;
  return {kSongX,          kCountX,         kPositionMinutesX, kPositionSecondsX,
          kLengthMinutesX, kLengthSecondsX, kVoicesX,          kPeakVoicesX};
}

QImage MakePanelPicture(const CounterPlaces& at) {
  using namespace panel;
  Pixels p(kPictureWidth, kPictureHeight, kBackground);
  p.Frame(0, 0, kPictureWidth, kPictureHeight, kShade);
  p.Fill(1, 1, kPictureWidth - 2, 1, kLight);

  // The glyph sheet; its digits 1 to 9 also name the first port's channels 1 to 9.
  for (int d = 0; d < 10; ++d) p.Digit(kGlyphX + d * kGlyphPitch, kGlyphY, d, kInk, kGhost);

  // The counters' labels and separators.
  const int counterY = kPictureHeight - kCounterRise;
  const int labelY = counterY + 1;
  p.Text(at.song - 3 - p.TextWidth("SONG"), labelY, "SONG", kInk);
  p.Text(at.count - 5, labelY, "/", kInk);
  p.Text(at.positionMinutes - 4 - p.TextWidth("TIME"), labelY, "TIME", kInk);
  for (int x : {at.positionSeconds - 2, at.lengthSeconds - 2}) {
    p.Fill(x, counterY + 1, 2, 2, kInk);
    p.Fill(x, counterY + 4, 2, 2, kInk);
  }
  p.Text(at.lengthMinutes - 4, labelY, "/", kInk);
  p.Text(at.voices - 4 - p.TextWidth("VOICE"), labelY, "VOICE", kInk);
  p.Text(at.peakVoices - 4 - p.TextWidth("PEAK"), labelY, "PEAK", kInk);
  p.Text(OutputMeterX(0) + (2 * kMeterWidth + 1 - p.TextWidth("OUT")) / 2, labelY, "OUT", kInk);
  for (int port = 0; port < kPorts; ++port)
    p.Frame(kLampX + kLampPitch * port, kLampY, kLampWidth, kLampHeight, kGhost);

  // The meter area: a scale at the left, a line between the ports' groups and before the
  // output meters, and each channel's number under its meter.
  const int base = kPictureHeight - kMeterBase;
  p.Fill(10, base, 5, 1, kInk);
  for (int k = 10; k <= kMeterRows; k += 10) p.Fill(k % 20 ? 12 : 10, base - k, k % 20 ? 3 : 5, 1, kInk);
  for (int port = 1; port < kPorts; ++port)
    p.Fill(ChannelMeterX(16 * port) - 2, base - kMeterRows, 1, kMeterRows, kShade);
  p.Fill(OutputMeterX(0) - 3, base - kMeterRows, 1, kMeterRows, kShade);
  for (int c = 0; c < kChannels; ++c)
    if (c >= 9) ChannelLabel(p, ChannelMeterX(c), c % 16 + 1);
  p.Text(OutputMeterX(0) + 2, kGlyphY + 1, "L", kInk);
  p.Text(OutputMeterX(1) + 2, kGlyphY + 1, "R", kInk);

  return p.image().convertToFormat(QImage::Format_Indexed8, PanelColours(), Qt::ThresholdDither);
}

QImage MakeToneMeterPicture() { return MeterBar(kToneBar); }
QImage MakeDrumMeterPicture() { return MeterBar(kDrumBar); }
QImage MakeOutputMeterPicture() { return MeterBar(kOutputBar); }

QImage MakePortLampPicture() {
  using namespace panel;
  Pixels p(kLampWidth * kLampPictures, kLampHeight, kBackground);
  for (int i = 0; i < kLampPictures; ++i) {
    const int x = i * kLampWidth;
    if (i == 0) {
      p.Frame(x, 0, kLampWidth, kLampHeight, kGhost);
      continue;
    }
    p.Fill(x, 0, kLampWidth, kLampHeight, kLamps[i].fill);
    p.Frame(x, 0, kLampWidth, kLampHeight, kInk);
    p.Text(x + (kLampWidth - p.TextWidth(kLamps[i].label)) / 2, 3, kLamps[i].label, kInk);
  }
  return p.image();
}

}  // namespace corvane
