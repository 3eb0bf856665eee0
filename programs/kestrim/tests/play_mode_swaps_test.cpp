// The output mode in use after each step of switching the spectrum view and the tone
// preview on and off in every order, and the original mode back at the end.
#include "programs/kestrim/play_mode_swaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/kestrim/CPreviewCaptureMode.h"
#include "programs/kestrim/CSpectrumMode.h"

namespace {

class NoDocument : public CaptureDocument {
 public:
  uint8_t* PreviewCaptureData(uint32_t*) override { return nullptr; }
  void PostCaptureRepaint() override {}
};

// The view's and the document's sides as the editor runs them: the preview's switch-on
// first leaves spectrum mode.
struct Editor {
  bool spectrum = false, preview = false;
  CaptureDocument* doc;
  void Spectrum(bool on) {
    if (spectrum == on) return;
    spectrum = on;
    if (on)
      EnterSpectrumPlayMode(preview);
    else
      LeaveSpectrumPlayMode(preview, doc);
  }
  void TogglePreview() {
    if (!preview) {
      Spectrum(false);
      preview = true;
      EnterPreviewPlayMode(doc);
    } else {
      preview = false;
      LeavePreviewPlayMode(spectrum);
    }
  }
};

TEST(PlayModeSwaps, EveryOrderGivesTheRightModeAndEndsWithTheOriginal) {
  NoDocument doc;
  CPlayMode* original = CurrentPlayMode;
  ASSERT_NE(original, nullptr);
  CPlayMode* const S = &SpectrumMode;
  CPlayMode* const P = &PreviewCaptureMode;
  struct Step {
    char what;  // 's' spectrum on, 'w' spectrum off (wave), 'p' preview toggle
    CPlayMode* after;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"spectrum alone", {{'s', S}, {'w', original}}},
      {"preview alone", {{'p', P}, {'p', original}}},
      {"preview, spectrum, wave, preview off", {{'p', P}, {'s', S}, {'w', P}, {'p', original}}},
      {"preview, spectrum, preview off, wave", {{'p', P}, {'s', S}, {'p', S}, {'w', original}}},
      {"spectrum, preview on leaves it, off", {{'s', S}, {'p', P}, {'p', original}}},
      {"spectrum, preview, spectrum again, both off",
       {{'s', S}, {'p', P}, {'s', S}, {'w', P}, {'s', S}, {'p', S}, {'w', original}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editor editor{false, false, &doc};
    int i = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(i++);
      if (step.what == 'p')
        editor.TogglePreview();
      else
        editor.Spectrum(step.what == 's');
      EXPECT_EQ(CurrentPlayMode, step.after);
      if (CurrentPlayMode == P) {
        EXPECT_EQ(CurrentCaptureDocument, &doc);
      }
    }
    EXPECT_EQ(CurrentPlayMode, original);
    CurrentPlayMode = original;
  }
}

}  // namespace
