// Colour tables of device-independent bitmaps and the logical palettes built from them,
// for displays that work through a palette. Pure functions, callable from any thread;
// results are plain values owned by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;

// The fields of a bitmap header that decide how long its colour table is.
struct DibHeader {
  uint16_t bitCount;     // bits per pixel
  uint32_t compression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t colorsUsed;   // 0: implied by compression or bit count
};

// One colour-table entry in the order the file stores it.
struct DibColor {
  uint8_t blue, green, red, reserved;
};

// One entry of a logical palette: red, green, blue and flags.
struct PaletteColor {
  uint8_t red, green, blue, flags;
};

// Entries in the colour table that follows the header; 0 when the header implies none
// (24- and 32-bit pixels, unknown compressions).
int DibColorCount(const DibHeader& header);

// The palette of a colour table: one entry per colour of the table, flags 0. Empty when
// the header implies no colours. A table shorter than the header claims gives only the
// colours it holds.
std::vector<PaletteColor> DibPaletteColors(const DibHeader& header, const DibColor* table,
                                           size_t tableEntries);

// The header and colour table a picture would have as a device-independent bitmap:
// indexed pictures carry their table, true-colour ones none.
DibHeader DibHeaderOf(const QImage& image);
std::vector<DibColor> DibColorTableOf(const QImage& image);
