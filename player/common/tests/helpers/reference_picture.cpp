/*
 * Checks a picture against a stored PNG and, on failure, tells how many pixels differ, where the
 * first one is and how to regenerate the file.
 */
#include "player/common/tests/helpers/reference_picture.h"

#include <cstdlib>
#include <sstream>

::testing::AssertionResult MatchesReference(const QImage& picture, const std::string& name, int tolerance,
                                            const std::string& testTarget) {
  const std::string path = std::string(VELMO_SOURCE_DIR) + "/player/common/tests/references/" + name + ".png";
  // Both pictures are brought to the same format, so only red, green and blue are compared.
  const QImage actual = picture.convertToFormat(QImage::Format_RGB32);
  // Saved before the reference is read, so an update run compares with the file it has just
  // written. The variable only has to exist; its value is not looked at.
  if (std::getenv("VELMO_UPDATE_REFERENCE")) actual.save(QString::fromStdString(path));
  const std::string again =
      " (regenerate with: VELMO_UPDATE_REFERENCE=1 ctest --test-dir build/release -R " + testTarget + ")";
  const QImage expected = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  if (expected.isNull()) return ::testing::AssertionFailure() << "no reference picture " << path << again;
  // The loop reads both pictures at the same coordinates, so unequal sizes must stop here.
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << name << ": size " << actual.width() << "x" << actual.height() << ", reference "
           << expected.width() << "x" << expected.height() << again;
  int differing = 0;
  std::ostringstream first;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
      // A difference equal to the tolerance passes: with 2, 100 against 102 is accepted and 103 is
      // not. A pixel counts once, however many channels are off.
      if (std::abs(qRed(a) - qRed(e)) > tolerance || std::abs(qGreen(a) - qGreen(e)) > tolerance ||
          std::abs(qBlue(a) - qBlue(e)) > tolerance) {
        if (differing++ == 0) first << " first at " << x << "," << y;
      }
    }
  if (differing)
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ by more than "
                                         << tolerance << first.str() << again;
  return ::testing::AssertionSuccess();
}
