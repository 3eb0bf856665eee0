/*
 * Compares a picture or a text with the copy kept in the source tree and reports the result as a
 * gtest assertion. In update mode the new content is written first and then read back like any
 * reference, so the normal comparison still runs on what reached the disk. For pictures the checks
 * go from missing to size to pixels, and each failure also saves the actual picture.
 */
#include "programs/common/tests/helpers/reference_picture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Where the picture of a failed comparison goes: tests may run in scratch folders that are
// gone by the time someone looks, so the build tree keeps them.
std::string WriteActual(const QImage& actual, const std::string& reference) {
  const fs::path folder = fs::path(VELMO_PICTURE_OUTPUT_DIR);
  // With an error code the call does not throw; a folder that could not be made shows up as the
  // failed save below.
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string path = (folder / fs::path(reference).filename()).string();
  return actual.save(QString::fromStdString(path)) ? path : "nowhere (" + path + " could not be written)";
}

}  // namespace

::testing::AssertionResult MatchesReference(const QImage& picture, const std::string& reference,
                                            int tolerance, const std::string& testPattern) {
  const std::string path = std::string(VELMO_SOURCE_DIR) + "/" + reference;
  // Both pictures are brought to the same format, so alpha and storage format play no part in the
  // comparison.
  const QImage actual = picture.convertToFormat(QImage::Format_RGB32);
  if (std::getenv("VELMO_UPDATE_REFERENCE")) actual.save(QString::fromStdString(path));
  const std::string again = "; regenerate with: VELMO_UPDATE_REFERENCE=1 ctest --test-dir build/release -R " +
                            testPattern + " (then review " + path + ")";
  // A file that is missing or cannot be decoded loads as a null image, which stays null through
  // the conversion.
  const QImage expected = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  if (expected.isNull())
    return ::testing::AssertionFailure() << "no reference picture " << path << "; actual picture written to "
                                         << WriteActual(actual, reference) << again;
  // The sizes have to agree before the loop, which reads both pictures at coordinates bounded by
  // the actual one alone.
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << reference << ": size " << actual.width() << "x" << actual.height() << ", reference "
           << expected.width() << "x" << expected.height() << "; actual picture written to "
           << WriteActual(actual, reference) << again;
  int differing = 0;
  std::ostringstream first;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
      // The limit is inclusive: with tolerance 8, channel values 100 and 108 match while 100 and
      // 109 differ. A pixel counts once, however many of its channels differ.
      if (std::abs(qRed(a) - qRed(e)) > tolerance || std::abs(qGreen(a) - qGreen(e)) > tolerance ||
          std::abs(qBlue(a) - qBlue(e)) > tolerance) {
        if (differing++ == 0) first << ", the first at " << x << "," << y;
      }
    }
  if (differing)
    return ::testing::AssertionFailure()
           << reference << ": " << differing << " pixels differ by more than " << tolerance << " per channel"
           << first.str() << "; actual picture written to " << WriteActual(actual, reference) << again;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatchesReferenceText(const std::string& text, const std::string& reference) {
  const std::string path = std::string(VELMO_SOURCE_DIR) + "/" + reference;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read below.
  if (std::getenv("VELMO_UPDATE_REFERENCE")) std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no reference text " << path;
  std::stringstream kept;
  // An empty file inserts nothing, so kept stays empty and equals an empty text.
  kept << in.rdbuf();
  if (kept.str() == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << reference << " differs; now:\n" << text << "kept:\n" << kept.str();
}
