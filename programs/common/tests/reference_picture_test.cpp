// The comparison with reference pictures that every program's window tests rely on: what it
// lets through, what it catches, and what its failure tells.
#include "programs/common/tests/helpers/reference_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kReference = "programs/common/tests/references/sound_test.png";

class ReferencePicture : public ::testing::Test {
 protected:
  // Regenerating the suite's pictures must not write this test's altered copies over a
  // real reference.
  void SetUp() override { unsetenv("VELMO_UPDATE_REFERENCE"); }

  QImage reference = QImage(QString::fromStdString(std::string(VELMO_SOURCE_DIR) + "/" + kReference))
                         .convertToFormat(QImage::Format_RGB32);
};

// The path a failure message names for the picture as shown.
std::string WrittenPicture(const std::string& message) {
  const std::string marker = "actual picture written to ";
  const size_t at = message.find(marker);
  if (at == std::string::npos) return "";
  return message.substr(at + marker.size(), message.find(';', at) - at - marker.size());
}

TEST_F(ReferencePicture, PassesWithinTheToleranceAndCountsThePixelsBeyondIt) {
  ASSERT_FALSE(reference.isNull());
  EXPECT_TRUE(MatchesReference(reference, kReference, 0, "x"));
  // Green is moved towards the middle so that the shift never wraps.
  QImage mid = reference;
  for (int y = 0; y < mid.height(); ++y)
    for (int x = 0; x < mid.width(); ++x) {
      const QRgb c = reference.pixel(x, y);
      mid.setPixel(x, y, qRgb(qRed(c), qGreen(c) < 128 ? qGreen(c) + 8 : qGreen(c) - 8, qBlue(c)));
    }
  EXPECT_TRUE(MatchesReference(mid, kReference, 8, "x"));
  EXPECT_FALSE(MatchesReference(mid, kReference, 7, "x"));

  const std::vector<QPoint> off = {{5, 2}, {1, 3}, {9, 3}};
  QImage bad = reference;
  for (const QPoint& p : off) {
    const QRgb c = reference.pixel(p);
    bad.setPixel(p, qRgb(qRed(c), qGreen(c) < 128 ? qGreen(c) + 9 : qGreen(c) - 9, qBlue(c)));
  }
  const ::testing::AssertionResult result = MatchesReference(bad, kReference, 8, "common_keyboard_test");
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find(": 3 pixels differ by more than 8"), std::string::npos) << message;
  EXPECT_NE(message.find("first at 5,2"), std::string::npos) << message;
  EXPECT_NE(message.find("VELMO_UPDATE_REFERENCE=1 ctest --test-dir build/release -R common_keyboard_test"),
            std::string::npos)
      << message;
  // The picture as shown is kept where the message says.
  const std::string written = WrittenPicture(message);
  ASSERT_FALSE(written.empty()) << message;
  EXPECT_EQ(QImage(QString::fromStdString(written)).convertToFormat(QImage::Format_RGB32), bad) << written;
  std::filesystem::remove(written);
}

TEST_F(ReferencePicture, ASizeOrAMissingReferenceFailsAndKeepsThePicture) {
  const ::testing::AssertionResult smaller =
      MatchesReference(reference.copy(0, 0, 10, 10), kReference, 255, "x");
  ASSERT_FALSE(smaller);
  EXPECT_NE(std::string(smaller.message()).find("size 10x10"), std::string::npos) << smaller.message();
  EXPECT_TRUE(std::filesystem::remove(WrittenPicture(smaller.message()))) << smaller.message();

  const std::string absent = "programs/common/tests/references/absent.png";
  const ::testing::AssertionResult missing = MatchesReference(reference, absent, 255, "x");
  ASSERT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("no reference picture"), std::string::npos)
      << missing.message();
  EXPECT_TRUE(std::filesystem::remove(WrittenPicture(missing.message()))) << missing.message();
  EXPECT_FALSE(std::filesystem::exists(std::string(VELMO_SOURCE_DIR) + "/" + absent));
}

}  // namespace
