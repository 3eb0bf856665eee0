// The bases of the play dialogs through a small dialog of the test's own: the position a
// record keeps comes back at the next opening, the keys held at opening switch the rate's
// options for that dialog only, a device that cannot open gives one box and leaves the
// engine as it was, and a refresh never shortens what the user is typing.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <cfenv>

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/play/realtime.h"
#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/common/tests/helpers/ui_hooks.h"
#include "programs/kestrim/CPlayDialogBase.h"
#include "programs/kestrim/tests/helpers/held_null_device.h"

namespace {

constexpr UINT kTemplate = 9001, kEdit = 1001;

void RegisterTestTemplate() {
  static ResourceTable table = [] {
    ResourceTable t;
    t.dialogs[kTemplate] = {
        "発音",
        0,
        0,
        200,
        90,
        WS_POPUP | WS_CAPTION | WS_SYSMENU,
        {{IDOK, "BUTTON", "OK", 150, 4, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
         {kEdit, "EDIT", "", 4, 4, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
         {kestrim::IDC_PLAY_KEYBOARD_FRAME, "STATIC", "", 4, 30, 190, 50, WS_VISIBLE | SS_SUNKEN}}};
    return t;
  }();
  static const bool registered = (RegisterResources(&table), true);
  (void)registered;
}

class TestPlayDialog : public CPlayDialogBase {
 public:
  TestPlayDialog() : CPlayDialogBase(kTemplate) {}
  BOOL OnInitDialog() override {
    OpenSound(failure);
    return 1;
  }
  const char* failure = nullptr;
};

class PlayDialogBaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "kestrim_play_dialog_base_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    std::fesetround(FE_TOWARDZERO);
    ASSERT_TRUE(Engine.Params.AllocMixBuffers());
    InitSineTables();
    if (!Engine.PlayerEvent) Engine.PlayerEvent = new LocalEvent(false, false);
  }
  void SetUp() override { RegisterTestTemplate(); }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetKeyStateForTesting(VK_CONTROL, false);
    SetKeyStateForTesting(VK_SHIFT, false);
  }
  UiHookAnswers hooks_;
};

TEST_F(PlayDialogBaseTest, ThePlacementComesBackAfterTheFirstClose) {
  DialogPlacement record;
  CRect first, second;
  SetModalDialogHook([&](CDialog& d) {
    d.GetWindowRect(&first);
    d.MoveWindow(CRect(123, 77, 123 + first.Width(), 77 + first.Height()));
    return int(IDOK);
  });
  TestPlayDialog a;
  EXPECT_EQ(a.DoModal(&record), IDOK);
  EXPECT_EQ(record.empty, 0);
  EXPECT_EQ(record.rect.left, 123);
  EXPECT_EQ(record.rect.top, 77);

  SetModalDialogHook([&](CDialog& d) {
    d.GetWindowRect(&second);
    return int(IDCANCEL);
  });
  TestPlayDialog b;
  b.DoModal(&record);
  EXPECT_EQ(second.left, 123);
  EXPECT_EQ(second.top, 77);
  EXPECT_EQ(second.Width(), first.Width());

  // Without a record nothing is kept.
  TestPlayDialog c;
  SetModalDialogHook([&](CDialog& d) {
    d.MoveWindow(CRect(5, 5, 50, 50));
    return int(IDOK);
  });
  c.DoModal(nullptr);
  EXPECT_EQ(record.rect.left, 123);
}

TEST_F(PlayDialogBaseTest, KeysHeldAtOpeningSwitchTheRateOptionsAndTheCaption) {
  const struct {
    bool ctrl, shift;
    const char* caption;
    int over, quality;
  } cases[] = {{false, false, "発音", 0, 0},
               {true, false, "発音 - オーバーサンプリング", 1, 0},
               {false, true, "発音 - 補間処理", 0, 1},
               {true, true, "発音 - オーバーサンプリング 補間処理", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    SetKeyStateForTesting(VK_CONTROL, c.ctrl);
    SetKeyStateForTesting(VK_SHIFT, c.shift);
    TestPlayDialog d;
    d.m_playbackRate = 48000;
    // A name that loads nothing: the loader tries it at once and the entry stays silent.
    d.m_patchPath = "/nowhere/adjust.pat";
    std::string caption, name;
    int shift = -1, rate = 0;
    bool rendering = false;
    SetModalDialogHook([&](CDialog& dialog) {
      caption = dialog.GetWindowText();
      const BankEntry& e = Engine.State.ToneBanks.bank0[0];
      name = e.patchName ? e.patchName : "";
      EXPECT_EQ(e.note, -1);
      EXPECT_EQ(e.amp, -1);
      EXPECT_EQ(e.pan, -1);
      EXPECT_EQ(e.loopMode, -1);
      shift = Engine.Params.OverSampleShift;
      rate = Engine.Params.PlayRate;
      rendering = IsRealtimeRendering();
      return int(IDOK);
    });
    EXPECT_EQ(d.DoModal(nullptr), IDOK);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(d.m_overSampling, c.over);
    EXPECT_EQ(d.m_quality, c.quality);
    EXPECT_EQ(shift > 0, c.over == 1);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(name, "/nowhere/adjust.pat");
    EXPECT_TRUE(rendering);
    // Closed: the output has stopped and the entry names nothing.
    EXPECT_FALSE(IsRealtimeRendering());
    EXPECT_EQ(Engine.State.ToneBanks.bank0[0].patchName, nullptr);
    EXPECT_EQ(EntryInstrument(Engine.State.ToneBanks.bank0[0]), nullptr);
  }
  EXPECT_TRUE(hooks_.boxes.empty());
}

TEST_F(PlayDialogBaseTest, ADeviceThatCannotOpenGivesOneBoxAndEndsTheDialog) {
  // The null device takes one opener at a time: holding it makes the dialog's open fail.
  HeldNullDevice held;
  for (const char* failure : {static_cast<const char*>(nullptr), "基本周波数の補正は使用できません。\n"}) {
    hooks_.boxes.clear();
    bool shown = false;
    SetModalDialogHook([&](CDialog&) {
      shown = true;
      return int(IDOK);
    });
    TestPlayDialog d;
    d.failure = failure;
    d.m_patchPath = "/nowhere/adjust.pat";
    EXPECT_EQ(d.DoModal(nullptr), IDCANCEL);
    EXPECT_FALSE(shown);
    ASSERT_EQ(hooks_.boxes.size(), 1u);
    EXPECT_EQ(hooks_.boxes[0].text,
              failure ? failure : "オーディオデバイスの初期化に失敗しました。発音は使用できません。\n");
    EXPECT_EQ(hooks_.boxes[0].type & MB_ICONWARNING, MB_ICONWARNING);
    EXPECT_EQ(d.m_opened, 0);
    EXPECT_EQ(Engine.State.ToneBanks.bank0[0].patchName, nullptr);
    EXPECT_FALSE(IsRealtimeRendering());
  }
}

TEST_F(PlayDialogBaseTest, ARefreshThatShortensTheTypedTextKeepsTextAndCaret) {
  const struct {
    const char* typed;
    const char* refreshed;
    const char* kept;
  } cases[] = {{"0.50", "0.5", "0.50"},  // the refresh wrote a shorter form: the typing stays
               {"12.50", "12.5", "12.50"},
               {"0.50", "0.7", "0.7"},   // another value is the refresh's
               {"0.5", "0.50", "0.50"},  // a longer one too
               {"0.50", "0.50", "0.50"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " -> " + c.refreshed);
    std::string text;
    int start = -1, end = -1;
    SetModalDialogHook([&](CDialog& d) {
      Type(&d, kEdit, c.typed);
      auto* edit = static_cast<CEdit*>(d.GetDlgItem(kEdit));
      {
        CEditTextKeeper keeper(edit);
        d.SetDlgItemText(kEdit, c.refreshed);
      }
      text = d.GetDlgItemText(kEdit);
      edit->GetSel(start, end);
      return int(IDOK);
    });
    TestPlayDialog d;
    d.DoModal(nullptr);
    EXPECT_EQ(text, c.kept);
    if (std::string(c.kept) == c.typed && std::string(c.refreshed) != c.typed) {
      EXPECT_EQ(start, int(std::string(c.typed).size()));
      EXPECT_EQ(end, start);
    }
  }
  CEditTextKeeper detached(nullptr);  // nothing attached: nothing happens
}

}  // namespace
