/*
 * Works out how many colours a bitmap header promises and converts its table to palette entries;
 * the last two functions produce the same header and table from a QImage. An explicit colour count
 * outranks the compression, and that outranks the bit depth.
 */
#include "programs/common/dib_palette.h"

#include <QImage>
#include <algorithm>

int DibColorCount(const DibHeader& header) {
  // A logical palette holds at most 65536 entries; a larger count is a lying header.
  if (header.colorsUsed != 0) return int(std::min<uint32_t>(header.colorsUsed, 65536));
  switch (header.compression) {
    case 0:
      break;
    case 1:
      return 256;
    case 2:
      return 16;
    case 3:
      return 3;
    default:
      return 0;
  }
  switch (header.bitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

std::vector<PaletteColor> DibPaletteColors(const DibHeader& header, const DibColor* table,
                                           size_t tableEntries) {
  // The shorter of the two counts wins: a header claiming 256 with 20 entries present gives 20,
  // and a null table gives none.
  const size_t count = table ? std::min(size_t(DibColorCount(header)), tableEntries) : 0;
  std::vector<PaletteColor> colors;
  colors.reserve(count);
  for (size_t i = 0; i < count; ++i) colors.push_back({table[i].red, table[i].green, table[i].blue, 0});
  return colors;
}

DibHeader DibHeaderOf(const QImage& image) {
  // A 32-bit image has a colour count of 0, so DibColorCount goes on to the depth and returns 0.
  return {uint16_t(image.depth()), 0, uint32_t(image.colorCount())};
}

std::vector<DibColor> DibColorTableOf(const QImage& image) {
  std::vector<DibColor> table;
  for (QRgb c : image.colorTable())
    table.push_back({uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0});
  return table;
}
