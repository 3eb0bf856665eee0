// Dialogs from templates: controls found by their ids, dialog units, the data-exchange rules,
// the test hooks of modal and file dialogs, and the list box's file listing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <climits>
#include <filesystem>
#include <fstream>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/ui/ui.h"

namespace {

constexpr UINT IDD_TEST = 500;
constexpr UINT IDC_COMBO = 1, IDC_DROPLIST = 2, IDC_RADIO_A = 3, IDC_RADIO_B = 4, IDC_RADIO_C = 5,
               IDC_RADIO_X = 6, IDC_RADIO_Y = 7, IDC_CHECK = 8, IDC_EDIT = 9, IDC_SLIDER = 10;

QImage Square() {
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

const ResourceTable& Resources() {
  static const ResourceTable table = [] {
    ResourceTable t;
    t.dialogs[IDD_TEST] = {
        "Test",
        0,
        0,
        200,
        100,
        WS_POPUP | WS_CAPTION,
        {{IDC_COMBO, "COMBOBOX", "", 4, 4, 80, 60, CBS_DROPDOWN | WS_VISIBLE},
         {IDC_DROPLIST, "COMBOBOX", "", 4, 20, 80, 60, CBS_DROPDOWNLIST | WS_VISIBLE},
         {IDC_RADIO_A, "BUTTON", "A", 4, 36, 30, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_VISIBLE},
         {IDC_RADIO_B, "BUTTON", "B", 40, 36, 30, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
         {IDC_RADIO_C, "BUTTON", "C", 76, 36, 30, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
         {IDC_RADIO_X, "BUTTON", "X", 4, 50, 30, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_VISIBLE},
         {IDC_RADIO_Y, "BUTTON", "Y", 40, 50, 30, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
         {IDC_CHECK, "BUTTON", "check", 4, 64, 60, 10, BS_AUTOCHECKBOX | WS_VISIBLE},
         {IDC_EDIT, "EDIT", "", 100, 4, 60, 12, ES_AUTOHSCROLL | WS_VISIBLE},
         {IDC_SLIDER, "msctls_trackbar32", "", 100, 20, 20, 60, TBS_VERT | WS_VISIBLE},
         {11, "STATIC", "#7", 130, 20, 10, 10, SS_BITMAP | WS_VISIBLE},
         {IDOK, "BUTTON", "OK", 150, 80, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE}}};
    t.bitmaps[7] = &Square;
    return t;
  }();
  return table;
}

class ExchangeDialog : public CDialog {
 public:
  ExchangeDialog() : CDialog(IDD_TEST) {}
  BOOL OnInitDialog() override {
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO));
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_DROPLIST));
    for (const char* item : {"Alpha", "Beta", "beta two", "Gamma"}) {
      combo->AddString(item);
      list->AddString(item);
    }
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_CBString(dx, IDC_COMBO, combo);
    DDX_CBString(dx, IDC_DROPLIST, dropList);
    DDX_Radio(dx, IDC_RADIO_A, first);
    DDX_Radio(dx, IDC_RADIO_X, second);
    DDX_Check(dx, IDC_CHECK, check);
    DDX_Text(dx, IDC_EDIT, text);
    ++exchanges;
  }
  std::string combo, dropList, text;
  int first = 0, second = 0, check = 0, exchanges = 0;
};

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterResources(&Resources());
  }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetFileDialogHook(nullptr);
  }
};

// The dialog font of the tests (Noto Sans CJK JP, 12 pixels) has letters 7 pixels wide on
// average and a height of 17: a label one text line high shows its text whole.
TEST_F(DialogsTest, DialogUnitsFollowTheDialogFont) {
  EXPECT_EQ(DialogBaseUnits(), CSize(7, 17));
  EXPECT_EQ(DialogUnitsToPixels(0, 0, 4, 8), CRect(0, 0, 7, 17));
  EXPECT_EQ(DialogUnitsToPixels(4, 8, 407, 61), CRect(7, 17, 7 + 712, 17 + 130));  // rounded halves go up
  ExchangeDialog d;
  SetModalDialogHook([](CDialog& dialog) {
    CWnd* check = dialog.GetDlgItem(IDC_CHECK);
    CRect r;
    check->GetClientRect(&r);
    const QFontMetrics m(check->GetWidget()->font());
    EXPECT_GE(r.Height(), m.height()) << "the check box's text is cut";
    return int(IDCANCEL);
  });
  d.DoModal();
}

TEST_F(DialogsTest, DataExchangeFollowsTheComboAndRadioRules) {
  struct Case {
    const char* value;
    int comboIndex;         // the editable combo's selection after loading
    const char* comboText;  // and its text
    int listIndex;          // the drop list's selection
  } cases[] = {
      {"beta", 1, "Beta", 1},  // first item that begins with the value, ignoring case
      {"GAM", 3, "Gamma", 3},
      {"Delta", -1, "Delta", -1},  // none: the value becomes the edit text; a drop list selects nothing
      {"", 0, "Alpha", 0},         // the empty value begins every item
  };
  for (const Case& c : cases) {
    ExchangeDialog d;
    d.combo = c.value;
    d.dropList = c.value;
    d.first = 2;
    d.second = 1;
    d.check = 1;
    d.text = "hello";
    SetModalDialogHook([&](CDialog& dialog) {
      auto* combo = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_COMBO));
      auto* list = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_DROPLIST));
      EXPECT_EQ(combo->GetCurSel(), c.comboIndex) << c.value;
      EXPECT_EQ(combo->GetWindowText(), c.comboText) << c.value;
      EXPECT_EQ(list->GetCurSel(), c.listIndex) << c.value;
      EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RADIO_C), 1u);
      EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RADIO_A), 0u);
      EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RADIO_Y), 1u);
      EXPECT_EQ(dialog.GetDlgItemText(IDC_EDIT), "hello");
      // The user's changes, read back when OK is chosen.
      dialog.CheckDlgButton(IDC_RADIO_B, 1);
      dialog.CheckDlgButton(IDC_RADIO_C, 0);
      dialog.CheckDlgButton(IDC_RADIO_Y, 0);
      dialog.CheckDlgButton(IDC_CHECK, 0);
      list->SetCurSel(2);
      dialog.SetDlgItemText(IDC_EDIT, "typed");
      return int(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.exchanges, 2);  // loaded at the start, saved by OK
    EXPECT_EQ(d.first, 1);      // index in dialog order within the group
    EXPECT_EQ(d.second, -1);    // nothing checked in the second group
    EXPECT_EQ(d.check, 0);
    EXPECT_EQ(d.dropList, "beta two");
    EXPECT_EQ(d.text, "typed");
    EXPECT_EQ(d.combo, c.comboText);
  }
}

TEST_F(DialogsTest, CancelLeavesTheDataAlone) {
  ExchangeDialog d;
  d.text = "kept";
  SetModalDialogHook([](CDialog& dialog) {
    dialog.SetDlgItemText(IDC_EDIT, "changed");
    return int(IDCANCEL);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(d.text, "kept");
  EXPECT_EQ(d.exchanges, 1);
}

// Escape is the dialog's Cancel wherever the focus is, before a control can take it.
TEST_F(DialogsTest, EscapeCancelsFromEveryControl) {
  for (const UINT focused :
       {UINT(IDC_EDIT), UINT(IDC_COMBO), UINT(IDC_DROPLIST), UINT(IDC_CHECK), UINT(IDOK)}) {
    ExchangeDialog d;
    d.text = "kept";
    SetModalDialogHook([focused](CDialog& dialog) {
      dialog.SetDlgItemText(IDC_EDIT, "changed");
      QWidget* control = dialog.GetDlgItem(focused)->GetWidget();
      control->setFocus();
      QWidget* target = control->focusProxy() ? control->focusProxy() : control;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      return int(IDOK);  // what the dialog would do had it stayed open
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL) << "focus on " << focused;
    EXPECT_EQ(d.text, "kept") << "focus on " << focused;
  }
}

// Enter clicks the default button (here OK, which saves the fields) from an edit or a list.
TEST_F(DialogsTest, EnterClicksTheDefaultButton) {
  for (const UINT focused : {UINT(IDC_EDIT), UINT(IDC_DROPLIST)}) {
    ExchangeDialog d;
    d.text = "kept";
    SetModalDialogHook([focused](CDialog& dialog) {
      dialog.SetDlgItemText(IDC_EDIT, "entered");
      QWidget* control = dialog.GetDlgItem(focused)->GetWidget();
      control->setFocus();
      QWidget* target = control->focusProxy() ? control->focusProxy() : control;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      return int(IDCANCEL);  // what the dialog would do had it stayed open
    });
    EXPECT_EQ(d.DoModal(), IDOK) << "focus on " << focused;
    EXPECT_EQ(d.text, "entered") << "focus on " << focused;
  }
}

TEST_F(DialogsTest, ControlsOfATemplate) {
  CDialog d(IDD_TEST);
  SetModalDialogHook([](CDialog& dialog) {
    // A vertical trackbar has its minimum at the top; a bitmap static takes its picture's size.
    auto* slider = static_cast<CSliderCtrl*>(dialog.GetDlgItem(IDC_SLIDER));
    slider->SetRange(0, 500);
    slider->SetPos(400);
    EXPECT_EQ(slider->GetPos(), 400);
    EXPECT_EQ(slider->GetRangeMax(), 500);
    CRect r;
    dialog.GetDlgItem(11)->GetClientRect(&r);
    EXPECT_EQ(r.Size(), CSize(20, 10));
    EXPECT_EQ(dialog.GetDlgItem(999), nullptr);
    return int(IDCANCEL);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
}

TEST_F(DialogsTest, SubclassedControlSeesItsMessagesFirst) {
  struct Picture : CWnd {
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_USER + 5) return 77;
      if (message == WM_PAINT) ++paints;
      return CWnd::HandleMessage(message, wParam, lParam);  // on to the control's own handling
    }
    int paints = 0;
  };
  CDialog d(IDD_TEST);
  SetModalDialogHook([](CDialog& dialog) {
    CWnd* original = dialog.GetDlgItem(11);
    {
      Picture picture;
      EXPECT_TRUE(picture.SubclassDlgItem(11, &dialog));
      EXPECT_EQ(dialog.GetDlgItem(11), &picture);
      EXPECT_EQ(picture.SendMessage(WM_USER + 5), 77);
      picture.Invalidate();
      picture.GetWidget()->grab();
      EXPECT_EQ(picture.paints, 1);
      // The bitmap static still drew its picture.
      EXPECT_EQ(ArgbToColorRef(picture.Surface()->pixel(5, 5)), RGB(255, 0, 0));
    }
    // Gone with its object, the subclass gives the control back.
    EXPECT_EQ(dialog.GetDlgItem(11), original);
    EXPECT_EQ(original->SendMessage(WM_USER + 5), 0);
    return int(IDCANCEL);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
}

TEST_F(DialogsTest, FileDialogHookAndTheNameBuffer) {
  std::vector<std::string> answer;
  SetFileDialogHook([&](FileDialogCall& call) {
    EXPECT_TRUE(call.open);
    EXPECT_EQ(call.filter, "Songs|*.mid||");
    call.chosen = answer;
    return true;
  });
  CFileDialog one(true, "mid", nullptr, OFN_ALLOWMULTISELECT, "Songs|*.mid||");
  answer = {"/songs/first.mid"};
  EXPECT_EQ(one.DoModal(), IDOK);
  EXPECT_EQ(one.GetPathName(), "/songs/first.mid");
  EXPECT_EQ(one.GetFileName(), "first.mid");
  EXPECT_EQ(one.GetFileTitle(), "first");
  answer = {"/songs/a.mid", "/songs/b.mid"};
  EXPECT_EQ(one.DoModal(), IDOK);
  EXPECT_EQ(one.GetPathNames(), answer);
  EXPECT_EQ(one.GetFileTitle(), "");  // several files: no title
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // More names than the buffer holds fail as a cancel, and the dialog tells why.
  one.m_maxFileBytes = 20;
  EXPECT_EQ(one.DoModal(), IDCANCEL);
  EXPECT_TRUE(one.GetPathNames().empty());
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // The user's cancel is no error.
  answer.clear();
  one.m_maxFileBytes = 260;
  EXPECT_EQ(one.DoModal(), IDCANCEL);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A child template that is not there fails the dialog before anything shows.
  answer = {"/songs/first.mid"};
  one.m_flags |= OFN_ENABLETEMPLATE;
  one.m_ofn.templateId = 0x7A7A;
  EXPECT_EQ(one.DoModal(), IDCANCEL);
  EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE);
}

TEST_F(DialogsTest, ListBoxListsOrdinaryFilesSortedIgnoringCase) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  ASSERT_FALSE(folder.empty());
  for (const char* name : {"b.mid", "A.MID", "c.Mid", "d.txt"}) std::ofstream(folder + "/" + name) << "x";
  std::filesystem::create_directory(folder + "/e.mid");
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, nullptr, WS_POPUP, CRect(), nullptr, 0));
  CreateDialogControls(
      &host, DialogTemplate{nullptr, 0, 0, 10, 10, WS_CHILD, {{1, "LISTBOX", "", 0, 0, 10, 10, LBS_SORT}}});
  auto* list = static_cast<CListBox*>(host.GetDlgItem(1));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Dir(DDL_READWRITE, "*.mid"), 3);
  std::vector<std::string> names;
  for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetText(i));
  EXPECT_EQ(names, (std::vector<std::string>{"A.MID", "b.mid", "c.Mid"}));
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
