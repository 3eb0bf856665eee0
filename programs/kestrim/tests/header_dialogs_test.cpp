// The header dialogs through their real controls: an unchanged OK keeps every byte of a
// real patch set, typed values are clamped into their fields, the notes, loop points and
// modes follow what the user does, a change the check refuses is taken back whole, and
// undo brings the patch back.
#include <QAbstractButton>
#include <QLineEdit>
#include <cfenv>

#include "engine/synth/pitch_tables.h"
#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/header_properties.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using F = PatchFileHeader;
using I = PatchInstrumentHeader;
using L = PatchLayerHeader;
using S = PatchSampleHeader;
using FD = CFileHeaderDialog;
using SD = CSampleHeaderDialog;

// Drives the real dialogs without a person: a modal hook receives the opened dialog, acts on its
// controls and presses a button, while the edit function under test runs around it.
class HeaderDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Name and argv are static so that the pointers stay valid after this function returns.
    static char name[] = "kestrim_header_dialogs_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    // As the program runs: the engine's truncating rounding is on in the whole process.
    std::fesetround(FE_TOWARDZERO);
  }
  // The hooks capture locals of the helpers and tests by reference, so none may stay installed
  // once a test has ended.
  void TearDown() override { SetModalDialogHook(nullptr); }

  // Runs the dialog of the file or of a sample; the user acts, then OK is pressed.
  bool FileOk(TestDocument& d, const std::function<void(CDialog&)>& user = {}) {
    // The user's actions come before the click on OK, which ends the dialog. The hook returns
    // IDCANCEL, yet the tests expect true from an accepted dialog, so the button pressed must
    // decide the result and not this value.
    SetModalDialogHook([&](CDialog& dialog) {
      if (user) user(dialog);
      Click(&dialog, IDOK);
      return int(IDCANCEL);
    });
    return EditFileHeaderProperties(d, &d.tree);
  }
  // Same sequence as FileOk for the sample with the given index; an empty user function means OK
  // is pressed on an untouched dialog.
  bool SampleOk(TestDocument& d, int sample, const std::function<void(CDialog&)>& user = {}) {
    SetModalDialogHook([&](CDialog& dialog) {
      if (user) user(dialog);
      Click(&dialog, IDOK);
      return int(IDCANCEL);
    });
    return EditSampleHeaderProperties(d, sample, &d.tree);
  }
};

std::string EditText(CWnd* dialog, UINT id) { return dialog->GetDlgItemText(id); }

std::vector<uint8_t> Patch(std::vector<TestPatchSample> samples) {
  TestPatch p;
  p.samples = std::move(samples);
  return PatchBytes(p);
}

// Mode 0x04 is the loop bit alone, which leaves the data at 8 bits. Length and loop points are all
// in bytes.
TestPatchSample Looped8(uint32_t bytes, uint32_t start, uint32_t end) {
  TestPatchSample s = Sample8(std::vector<uint8_t>(bytes, 0x10), 0x04);
  s.loopStart = start;
  s.loopEnd = end;
  return s;
}

// The length is in 16-bit values but the loop points are in bytes: 1000 values make 2000 bytes, so
// a loop end of 1500 is still inside the data. Mode 0x05 is the loop bit plus the 16-bit one.
TestPatchSample Looped16(uint32_t values, uint32_t start, uint32_t end) {
  TestPatchSample s = Sample16(std::vector<int16_t>(values, 100), 0x05);
  s.loopStart = start;
  s.loopEnd = end;
  return s;
}

TEST_F(HeaderDialogsTest, AnUnchangedOkOfEitherDialogKeepsEveryFreepatsByte) {
  const std::vector<std::string> files = FreepatsFiles();
  // The skip is here and not in SetUp because the other tests build their own patches and need no
  // installed files.
  if (files.empty()) GTEST_SKIP() << "freepats is not installed (tools/setup installs it)";
  ASSERT_EQ(files.size(), 128u);
  uint32_t samples = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TestDocument d;
    d.Use(bytes);
    ASSERT_TRUE(FileOk(d));
    ASSERT_TRUE(d.Bytes() == bytes) << "the file dialog's OK changed the file";
    // The same document goes through every sample's dialog in turn, and the bytes are compared
    // after each OK, so the first dialog that alters anything is the one reported.
    for (uint32_t i = 0; i < d.Image().SampleCount(); ++i, ++samples) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(SampleOk(d, int(i)));
      ASSERT_TRUE(d.Bytes() == bytes) << "the sample dialog's OK changed the file";
    }
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
  }
  // The total proves that the inner loop visited the samples; a sample count read as 0 would
  // otherwise pass unnoticed.
  EXPECT_EQ(samples, 448u);
}

TEST_F(HeaderDialogsTest, TypedNumbersAreClampedToTheirFields) {
  struct Case {
    const char* name;
    int sample;  // -1: the file dialog
    UINT id;
    const char* typed;
    std::function<int64_t(const PatchImage&)> field;
    int64_t stored;
  };
  // The third sample has 0x98000 values, which is 1,245,184 bytes, so its loop points need more
  // than 16 bits and 1245000 still lies inside the data.
  const std::vector<TestPatchSample> samples = {Looped8(100, 10, 50), Looped16(1000, 100, 1500),
                                                Looped16(0x98000, 0x100000, 0x110000)};
  // Wraps a header field as a reader that returns int64_t, so signed, unsigned, narrow and wide
  // fields can share one table and one comparison.
  auto file = [](auto field) {
    return [field](const PatchImage& image) { return int64_t(field.Get(image.FileHeader())); };
  };
  auto sample = [](uint32_t i, auto field) {
    return [i, field](const PatchImage& image) { return int64_t(field.Get(image.SampleHeader(i))); };
  };
  // Out-of-range numbers go to the nearest limit of their field. Frequencies are typed in Hz and
  // stored in thousandths: 64.276 becomes 64276, and 30000 is held at 20000 Hz, stored as
  // 20000000. Loop points are limited by the data: 150 in a sample of 100 bytes becomes 99, its
  // last byte.
  const Case cases[] = {
      {"instruments", -1, FD::IDC_INSTRUMENTS, "300", file(F::instrumentCount), 127},
      {"waveforms", -1, FD::IDC_WAVEFORMS, "-5", file(F::waveformCount), 0},
      {"master volume", -1, FD::IDC_MASTER_VOLUME, "65535", file(F::masterVolume), 65535},
      {"master volume above", -1, FD::IDC_MASTER_VOLUME, "70000", file(F::masterVolume), 65535},
      {"tune", 0, SD::IDC_TUNE, "40000", sample(0, S::tune), 32767},
      {"tune below", 0, SD::IDC_TUNE, "-40000", sample(0, S::tune), -32768},
      {"rate", 0, SD::IDC_SAMPLE_RATE, "0", sample(0, S::sampleRate), 1},
      {"scale frequency", 0, SD::IDC_SCALE_FREQUENCY, "-32768", sample(0, S::scaleFrequency), -32768},
      {"scale factor", 0, SD::IDC_SCALE_FACTOR, "65535", sample(0, S::scaleFactor), 65535},
      {"root", 0, SD::IDC_ROOT, "64.276", sample(0, S::rootFrequency), 64276},
      {"high", 0, SD::IDC_HIGH, "523.199", sample(0, S::highFrequency), 523199},
      {"low above", 0, SD::IDC_LOW, "30000", sample(0, S::lowFrequency), 20000000},
      {"8-bit loop start beyond the data", 0, SD::IDC_LOOP_START, "150", sample(0, S::loopStart), 99},
      {"16-bit loop start between values", 1, SD::IDC_LOOP_START, "1001", sample(1, S::loopStart), 1000},
      {"1.2 MB loop end", 2, SD::IDC_LOOP_END, "1245000", sample(2, S::loopEnd), 1245000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument d;
    d.Use(Patch(samples));
    auto user = [&](CDialog& dialog) {
      // Some of the fields are locked when the dialog opens, so the edit-all box is clicked before
      // typing.
      Click(&dialog, UINT(c.sample < 0 ? UINT(FD::IDC_EDIT_ALL) : UINT(SD::IDC_EDIT_ALL)));
      Type(&dialog, c.id, c.typed);
    };
    ASSERT_TRUE(c.sample < 0 ? FileOk(d, user) : SampleOk(d, c.sample, user));
    EXPECT_EQ(c.field(d.Image()), c.stored);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    // The waveform case compares the fault with itself and so accepts whatever LayoutFault
    // reports; each other case must give an empty text.
    EXPECT_EQ(LayoutFault(d.Image()),
              c.sample < 0 && c.id == FD::IDC_WAVEFORMS ? LayoutFault(d.Image()) : "");
  }
  // The loop points' sixteenths follow them.
  TestDocument d;
  d.Use(Patch(samples));
  // The limit for 100 bytes is byte 99 and 15 sixteenths, or 99.9375. The old end of 50 would then
  // lie before the start, so it is moved to the same point.
  ASSERT_TRUE(SampleOk(d, 0, [](CDialog& dialog) {
    Type(&dialog, SD::IDC_LOOP_START, "150");
    EXPECT_EQ(EditText(&dialog, SD::IDC_LOOP_START), "150") << "the typed text stays";
    EXPECT_EQ(Combo(&dialog, SD::IDC_START_FRACTION)->currentText().toStdString(), "15");
    EXPECT_EQ(EditText(&dialog, SD::IDC_LOOP_END), "99.9375") << "the end follows the start";
  }));
  // The low four bits hold the start's sixteenths and the high four the end's; both are 15 here,
  // which gives 0xFF.
  EXPECT_EQ(S::loopFractions.Get(d.Record(0)), 0xFF);
  EXPECT_EQ(S::loopEnd.Get(d.Record(0)), 99u);
  // Byte 1001 is halfway through the two-byte value at 1000, so the start is stored as 1000 with a
  // fraction of 8 sixteenths.
  ASSERT_TRUE(SampleOk(d, 1, [](CDialog& dialog) { Type(&dialog, SD::IDC_LOOP_START, "1001"); }));
  EXPECT_EQ(S::loopFractions.Get(d.Record(1)) & 15, 8);
  ASSERT_TRUE(SampleOk(d, 1, [](CDialog& dialog) { Choose(&dialog, SD::IDC_END_FRACTION, "4"); }));
  EXPECT_EQ(S::loopEnd.Get(d.Record(1)), 1500u) << "a chosen sixteenth keeps the value";
  EXPECT_EQ(S::loopFractions.Get(d.Record(1)) >> 4, 4);
  EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
}

TEST_F(HeaderDialogsTest, NotesModesAndLocksFollowTheUser) {
  TestDocument d;
  TestPatchSample s = Looped8(100, 10, 50);
  // Replaces the loop mode set by Looped8, so the sample starts unlooped and the click on the loop
  // box below has a bit to add.
  s.modes = 0x60;
  d.Use(Patch({s}));
  ASSERT_TRUE(SampleOk(d, 0, [](CDialog& dialog) {
    // Two clicks per field lock the dialog again, which is the state the next field's first
    // expectation relies on.
    for (const UINT id : {SD::IDC_DATA_BYTES, SD::IDC_SAMPLE_RATE, SD::IDC_TUNE, SD::IDC_SCALE_FREQUENCY,
                          SD::IDC_SCALE_FACTOR}) {
      EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
      Click(&dialog, SD::IDC_EDIT_ALL);
      EXPECT_TRUE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
      Click(&dialog, SD::IDC_EDIT_ALL);
      EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
    }
    EXPECT_EQ(Combo(&dialog, SD::IDC_ROOT_NOTE)->currentText().toStdString(), "C4");
    // A chosen note gives the root its exact frequency, but the range limits get a margin of two
    // percent: 440 * 0.98 = 431.2 for the low one and 440 * 1.02 = 448.8 for the high one.
    Choose(&dialog, SD::IDC_ROOT_NOTE, "A4");
    Choose(&dialog, SD::IDC_LOW_NOTE, "A4");
    Choose(&dialog, SD::IDC_HIGH_NOTE, "A4");
    EXPECT_EQ(EditText(&dialog, SD::IDC_ROOT), "440");
    EXPECT_EQ(EditText(&dialog, SD::IDC_LOW), "431.2");
    EXPECT_EQ(EditText(&dialog, SD::IDC_HIGH), "448.8");
    // Typing a frequency: the note follows, the text and the caret stay as typed.
    auto* high = static_cast<QLineEdit*>(dialog.GetDlgItem(SD::IDC_HIGH)->GetWidget());
    Type(&dialog, SD::IDC_HIGH, "1046.5");
    EXPECT_EQ(high->text().toStdString(), "1046.5");
    // Position 6 is the end of the six typed characters; rewriting the text while the note follows
    // could move the caret.
    EXPECT_EQ(high->cursorPosition(), 6);
    EXPECT_EQ(Combo(&dialog, SD::IDC_HIGH_NOTE)->currentText().toStdString(), "C6");
    // The root's up arrow: one Hz more.
    auto* up = dialog.GetDlgItem(SD::IDC_ROOT_SPIN)->GetWidget()->findChild<QAbstractButton*>("up");
    ASSERT_NE(up, nullptr);
    up->click();
    EXPECT_EQ(EditText(&dialog, SD::IDC_ROOT), "441");

    // The list shows the mode byte in hexadecimal: 0x60 with the loop bit 0x04 added is 64.
    Click(&dialog, SD::IDC_LOOPED);
    EXPECT_EQ(Combo(&dialog, SD::IDC_MODES)->currentText().toStdString(), "64");
    Choose(&dialog, SD::IDC_MODES, "61");
    // 0x61 has bits 0, 5 and 6 set, but the checked boxes are 0, 1 and 6. The order of kModeBoxes
    // is therefore not the bit order, and a box index must not be used as a bit number.
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(Checked(&dialog, SD::kModeBoxes[i]), i == 0 || i == 1 || i == 6) << i;
    // 0xE1 includes bit 7, which has none of the seven boxes. Clearing the 16-bit box removes only
    // bit 0, so the byte is not rebuilt from the boxes alone.
    Choose(&dialog, SD::IDC_MODES, "E1");
    Click(&dialog, SD::IDC_SIXTEEN);
    EXPECT_EQ(Combo(&dialog, SD::IDC_MODES)->currentText().toStdString(), "E0") << "bit 7 stays";
  }));
  const uint8_t* h = d.Record(0);
  // The stored root is the 441 Hz left by the arrow, not the 440 of the chosen note: the last
  // action on a control wins.
  EXPECT_EQ(S::rootFrequency.Get(h), 441000u);
  EXPECT_EQ(S::lowFrequency.Get(h), 431200u);
  EXPECT_EQ(S::highFrequency.Get(h), 1046500u);
  EXPECT_EQ(S::modes.Get(h), 0xE0);
  // Ties the dialog's numbers to the engine's table, where entry 69 is A4 in thousandths of a Hz.
  EXPECT_EQ(NoteFrequency[69], 440000);

  ASSERT_TRUE(FileOk(d, [](CDialog& dialog) {
    for (const UINT id : {FD::IDC_MAGIC, FD::IDC_FORMAT_ID, FD::IDC_INSTRUMENTS, FD::IDC_VOICES,
                          FD::IDC_CHANNELS, FD::IDC_WAVEFORMS, FD::IDC_MASTER_VOLUME, FD::IDC_DATA_SIZE}) {
      EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
      Click(&dialog, FD::IDC_EDIT_ALL);
      EXPECT_TRUE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
      Click(&dialog, FD::IDC_EDIT_ALL);
    }
    // The edit-all box is off again at this point, so the description can be edited without it.
    EXPECT_TRUE(dialog.GetDlgItem(FD::IDC_DESCRIPTION)->IsWindowEnabled());
    Type(&dialog, FD::IDC_INSTRUMENT_NAME, "Oboe");
  }));
  EXPECT_EQ(I::instrumentName.Get(d.Image().InstrumentHeader()), "Oboe");
}

TEST_F(HeaderDialogsTest, TextsAreRewrittenOnlyWhenChanged) {
  TestDocument d;
  std::vector<uint8_t> bytes = Patch({Looped8(100, 10, 50)});
  // Bytes after the NUL, and a name in no code page the controls show.
  const uint8_t name[16] = {'P', 'i', 'a', 'n', 'o', 0, 'x', 'y', 'z'};
  std::memcpy(bytes.data() + I::kOffset + I::instrumentName.offset, name, 16);
  const uint8_t wave[7] = {0x93, 0xfa, 0x96, 0x7b, 0, 'q', 'q'};
  // The first sample header starts right after the patch headers, so these seven bytes land at its
  // beginning.
  std::memcpy(bytes.data() + kPatchHeaderBytes, wave, 7);
  d.Use(bytes);
  ASSERT_TRUE(FileOk(d));
  ASSERT_TRUE(SampleOk(d, 0));
  // Both dialogs have been accepted by now. A rewrite from the displayed text would lose the bytes
  // after each NUL, even though the visible text stayed the same.
  EXPECT_TRUE(d.Bytes() == bytes);
  ASSERT_TRUE(FileOk(d, [](CDialog& dialog) { Type(&dialog, FD::IDC_DESCRIPTION, "new comment"); }));
  EXPECT_EQ(F::description.Get(d.Image().FileHeader()), "new comment");
  // The last of the description's 60 bytes must be zero after the short new text is written.
  EXPECT_EQ(d.Bytes()[F::description.offset + 59], 0);
  // Index 5 of the name is the NUL and index 6 the first byte behind it, so this shows that
  // rewriting the description left the neighbouring text field alone.
  EXPECT_EQ(d.Bytes()[I::kOffset + I::instrumentName.offset + 6], 'x')
      << "an untouched field keeps its bytes";
}

TEST_F(HeaderDialogsTest, ARefusedChangeIsTakenBackWhole) {
  struct Case {
    const char* name;
    int samples;
    int sample;  // -1: the file dialog
    UINT id;
    const char* typed;
  };
  // The two counts do not match the ten samples, and a size of 150 for 100 bytes of data would run
  // 50 bytes into the next sample. The dialog accepts the typed number; it is the check after OK
  // that refuses the patch.
  const Case cases[] = {{"256 waveforms", 10, -1, FD::IDC_WAVEFORMS, "256"},
                        {"300 waveforms", 10, -1, FD::IDC_WAVEFORMS, "300"},
                        {"sample 0 grows", 3, 0, SD::IDC_DATA_BYTES, "150"}};
  for (const Case& c : cases) {
    // Starting from both states shows that a refusal restores the earlier modified flag instead of
    // just clearing it.
    for (const bool modified : {false, true}) {
      SCOPED_TRACE(c.name);
      TestDocument d;
      d.Use(Patch(std::vector<TestPatchSample>(size_t(c.samples), Looped8(100, 10, 50))));
      const std::vector<uint8_t> before = d.Bytes();
      d.MarkModified(modified);
      d.LogOperation(nullptr);
      // Taken after the log call, so the later comparison sees only what the refused dialog itself
      // would add.
      const std::string log = d.header.text_;
      auto user = [&](CDialog& dialog) {
        Click(&dialog, UINT(c.sample < 0 ? UINT(FD::IDC_EDIT_ALL) : UINT(SD::IDC_EDIT_ALL)));
        Type(&dialog, c.id, c.typed);
      };
      EXPECT_FALSE(c.sample < 0 ? FileOk(d, user) : SampleOk(d, c.sample, user));
      EXPECT_TRUE(d.Bytes() == before);
      EXPECT_EQ(d.header.text_, log) << "no log entry";
      EXPECT_EQ(d.Modified(), modified);
      // This must be an ASSERT because the next line reads boxes[0].
      ASSERT_EQ(d.boxes.size(), 1u);
      EXPECT_NE(d.boxes[0].find("データが壊れています"), std::string::npos) << d.boxes[0];
      EXPECT_FALSE(d.HasUndo()) << "nothing brings the refused patch back";
      // A refused change must not make the tree list the patch again.
      EXPECT_EQ(d.tree.relists, 0);
    }
  }
}

TEST_F(HeaderDialogsTest, OkThenUndoRestoresTheImage) {
  TestDocument d;
  d.Use(Patch({Looped8(100, 10, 50), Looped16(1000, 100, 1500)}));
  const std::vector<uint8_t> before = d.Bytes();
  ASSERT_TRUE(FileOk(d, [](CDialog& dialog) {
    Click(&dialog, FD::IDC_EDIT_ALL);
    Type(&dialog, FD::IDC_MASTER_VOLUME, "99");
    Type(&dialog, FD::IDC_DESCRIPTION, "x");
  }));
  EXPECT_TRUE(d.Modified());
  EXPECT_EQ(d.tree.relists, 1);
  EXPECT_NE(d.header.text_.find("===== 設定後 "), std::string::npos);
  // Without this, the comparison after Undo would also pass if the dialog had changed nothing.
  EXPECT_FALSE(d.Bytes() == before);
  d.Undo();
  EXPECT_TRUE(d.Bytes() == before);
  ASSERT_TRUE(SampleOk(d, 1, [](CDialog& dialog) {
    Type(&dialog, SD::IDC_LOOP_END, "1700");
    Choose(&dialog, SD::IDC_BALANCE, "3");
  }));
  EXPECT_EQ(S::loopEnd.Get(d.Record(1)), 1700u);
  // One refresh in total at this point, so the file dialog and the undo before it added none; the
  // sample dialog's OK did.
  EXPECT_EQ(d.view.refreshes, 1);
  // The count rises by one for each accepted dialog, and the Undo between them does not add to it.
  EXPECT_EQ(d.tree.relists, 2);
  d.Undo();
  EXPECT_TRUE(d.Bytes() == before);
}

TEST_F(HeaderDialogsTest, CancelChangesNothing) {
  TestDocument d;
  d.Use(Patch({Looped8(100, 10, 50)}));
  const std::vector<uint8_t> before = d.Bytes();
  // Sets its own hook because FileOk and SampleOk would press OK after the user's actions.
  SetModalDialogHook([](CDialog& dialog) {
    Type(&dialog, SD::IDC_TUNE, "5");
    Click(&dialog, IDCANCEL);
    return int(IDCANCEL);
  });
  EXPECT_FALSE(EditSampleHeaderProperties(d, 0, &d.tree));
  EXPECT_FALSE(EditSampleHeaderProperties(d, 1, &d.tree)) << "no such sample";
  EXPECT_TRUE(d.Bytes() == before);
  // A cancelled dialog must leave no undo step either, or the next Undo would appear to do
  // nothing.
  EXPECT_FALSE(d.HasUndo());
  EXPECT_FALSE(d.Modified());
}

}  // namespace
