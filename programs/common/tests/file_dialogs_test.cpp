// The folder chooser and the open dialog with its play-list pane, driven through their real
// controls while the framework's modal hook holds them open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTableView>
#include <functional>

#include "engine/tests/helpers/scratch_files.h"
#include "programs/common/CSelectFileDialog.h"
#include "programs/common/control_anchoring.h"
#include "programs/common/resources/shared_dialogs.h"
#include "programs/common/tests/helpers/reference_picture.h"

namespace {

// Clicks through the Qt button, so the control's own handling runs. A failed ASSERT leaves only
// this helper: the failure is recorded, but the calling test goes on.
void Click(CWnd* control) {
  ASSERT_NE(control, nullptr);
  auto* b = qobject_cast<QAbstractButton*>(control->GetWidget());
  ASSERT_NE(b, nullptr);
  b->click();
}

// A real click (and a double click) on a line of a list box.
void ClickLine(CWnd* list, int line, bool twice = false) {
  auto* l = qobject_cast<QListWidget*>(list->GetWidget());
  ASSERT_NE(l, nullptr);
  ASSERT_LT(line, l->count());
  // The item's rectangle is in viewport coordinates, and the viewport is the widget that receives
  // a list's mouse events, so the event goes there and not to the list widget.
  const QPoint at = l->visualItemRect(l->item(line)).center();
  QWidget* v = l->viewport();
  auto send = [&](QEvent::Type type) {
    // Qt reports the buttons held after the event, so a release carries none while a press or
    // double click carries the left one.
    QMouseEvent e(type, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &e);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  // In Qt the second press of a double click arrives as the double-click event itself, so the full
  // sequence is press, release, double click, release.
  if (twice) {
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
  }
}

// Reads the texts of a list box from top to bottom. The cast is unchecked, so the caller must pass
// a list box.
std::vector<std::string> Lines(CWnd* list) {
  auto* box = static_cast<CListBox*>(list);
  std::vector<std::string> lines;
  for (int i = 0; i < box->GetCount(); ++i) lines.push_back(box->GetText(i));
  return lines;
}

// The texts the list view shows, row by row.
std::vector<std::string> Rows(CWnd* list) {
  auto* view = dynamic_cast<CListCtrl*>(list);
  std::vector<std::string> rows;
  // A control that is not a list view gives a null view and so an empty result, which then fails
  // the caller's comparison instead of crashing.
  for (int i = 0; view && i < view->GetItemCount(); ++i) rows.push_back(view->GetItemText(i, 0));
  return rows;
}

// A real click on a row of a list view (with Ctrl, as the user adds a row to the selection),
// or a double click.
void ClickRow(CWnd* list, int row, Qt::KeyboardModifiers modifiers, bool twice = false) {
  auto* view = qobject_cast<QTableView*>(list->GetWidget());
  ASSERT_NE(view, nullptr);
  ASSERT_LT(row, view->model()->rowCount());
  // Brings the row into view first, since a row scrolled away has its rectangle outside the
  // visible viewport.
  view->scrollTo(view->model()->index(row, 0));
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  QWidget* v = view->viewport();
  auto send = [&](QEvent::Type type) {
    QMouseEvent e(type, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(v, &e);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  if (twice) {
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
  }
}

// Shared by the dialog tests: the application is started once for the suite, while each test gets
// its own scratch folder.
class FileDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static so that the strings outlive this function; a Qt application needs its arguments valid
    // for as long as it exists.
    static char name[] = "file_dialogs_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  // The hooks capture locals of the test by reference, so one left installed would refer to dead
  // objects when a later test opens a dialog.
  void TearDown() override { SetModalDialogHook(nullptr); }
  ScratchFolder folder_;
};

// Walks the chooser by clicks, noting the path box after each one, and checks that OK returns the
// last folder opened. The hook does the user's part while DoModal is running.
TEST_F(FileDialogs, FolderChooserReturnsTheFolderChosenInItsList) {
  const std::string midi = folder_.path() + "/music/midi";
  folder_.Write("music/midi/a/x.txt", "x");
  folder_.Write("music/midi/b/y.txt", "y");
  folder_.Write("music/midi/song.mid", "not a folder");
  CDirectoryDialog dialog(midi.c_str());
  std::vector<std::string> seen;
  SetModalDialogHook([&](CDialog& d) {
    CWnd* list = d.GetDlgItem(IDC_FOLDER_LIST);
    const std::vector<std::string> lines = Lines(list);
    // The path from the root, then the subfolders; files are not listed.
    EXPECT_EQ(lines.front(), "/");
    // The lines between the root and these four depend on where the scratch folder lies, so only
    // the two ends are compared. The missing song.mid shows that files are left out.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"music", "midi", "a", "b"}));
    EXPECT_EQ(d.GetDlgItemText(IDC_PATH_BOX), midi);
    // With n lines, music is at n-4, midi at n-3, a at n-2 and b at n-1. These positions stay
    // usable through the single clicks because those change the path box but do not rebuild the
    // list.
    const int music = int(lines.size()) - 4;
    ClickLine(list, music);
    seen.push_back(d.GetDlgItemText(IDC_PATH_BOX));
    ClickLine(list, 0);
    seen.push_back(d.GetDlgItemText(IDC_PATH_BOX));
    ClickLine(list, int(lines.size()) - 1);
    seen.push_back(d.GetDlgItemText(IDC_PATH_BOX));
    // A double click opens the folder; its line is then the chosen one.
    ClickLine(list, int(lines.size()) - 2, true);
    EXPECT_EQ(Lines(list).back(), "a") << "a has no subfolders";
    seen.push_back(d.GetDlgItemText(IDC_PATH_BOX));
    Click(d.GetDlgItem(IDOK));
    return 0;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // In click order: music, the root, b, and then a after the double click.
  EXPECT_EQ(seen, (std::vector<std::string>{folder_.path() + "/music", "/", midi + "/b", midi + "/a"}));
  EXPECT_EQ(dialog.GetPathName(), midi + "/a");

  // Cancel: the caller keeps its folder (it looks only after IDOK).
  CDirectoryDialog again(midi.c_str());
  SetModalDialogHook([](CDialog& d) {
    Click(d.GetDlgItem(IDCANCEL));
    return 0;
  });
  EXPECT_EQ(again.DoModal(), IDCANCEL);
}

// Checks the two anchor kinds on a bare window: the margins are recorded at one size, the window
// is enlarged, and the controls are laid out again from those margins.
TEST(ControlAnchoring, ListStretchesAndButtonMovesWithTheDialogsEdges) {
  // There is no fixture here, so the test starts the application itself and can also run alone.
  static char name[] = "file_dialogs_test";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, nullptr, WS_POPUP, CRect(100, 100, 400, 300), nullptr, 0));
  const DialogTemplate t{
      nullptr,
      0,
      0,
      0,
      0,
      0,
      {{1, "LISTBOX", "", 4, 4, 100, 60, WS_CHILD}, {2, "BUTTON", "b", 110, 4, 30, 14, WS_CHILD}}};
  CreateDialogControls(&dialog, t);
  // The ids, anchors and margins are parallel arrays: entry i of each belongs to the same control,
  // and the 2 passed below is their common length.
  const UINT ids[] = {1, 2};
  const int anchors[] = {kAnchorStretchX, 0};
  CPoint margins[2];
  // Must come before the window is resized, because these margins are the baseline the later
  // layout restores.
  RecordControlMargins(&dialog, ids, margins, 2);
  CRect list0, button0, list1, button1;
  dialog.GetDlgItem(1)->GetWindowRect(&list0);
  dialog.GetDlgItem(2)->GetWindowRect(&button0);
  // The window goes from 300 by 200 to 350 by 220 with its top left corner fixed, so screen
  // rectangles taken before and after differ only by the layout: 50 across and 20 down.
  dialog.MoveWindow(CRect(100, 100, 450, 320));
  ApplyControlMargins(&dialog, ids, margins, anchors, 2);
  dialog.GetDlgItem(1)->GetWindowRect(&list1);
  dialog.GetDlgItem(2)->GetWindowRect(&button1);
  // The stretched list gains the 50 in width and keeps its height, moving down by 20. The button,
  // with anchor 0, keeps its size and moves by both amounts.
  EXPECT_EQ(list1.Width(), list0.Width() + 50);
  EXPECT_EQ(list1.Height(), list0.Height());
  EXPECT_EQ(list1.top, list0.top + 20);
  EXPECT_EQ(button1.Size(), button0.Size());
  EXPECT_EQ(button1.TopLeft(), CPoint(button0.left + 50, button0.top + 20));
  dialog.DestroyWindow();
}

// One step of the open dialog: what the user does inside it, and what the caller gets back.
struct OpenCase {
  const char* name;
  // Gets both objects because the pane's controls are looked up in the CSelectFileDialog, while
  // the name and type boxes belong to the common dialog around it.
  std::function<void(CSelectFileDialog&, CWnd& common)> act;
  INT_PTR result;
  std::vector<std::string> pane;   // folder-relative rows the caller gets (played only)
  // -1 when no row was selected.
  int row;                         // the chosen row
  std::vector<std::string> files;  // folder-relative files the common dialog chose
};

// Runs each case on a fresh dialog whose pane already holds old.mid, then compares the result
// code, the returned pane, the chosen row and the files picked by the common dialog.
TEST_F(FileDialogs, OpenDialogCollectsFilesFoldersAndThePaneAsTheUserAsks) {
  // c.MID shows that the *.mid type matches whatever the case of the letters; notes.txt should
  // turn up only under the type for all files.
  for (const char* f : {"b.mid", "A.mid", "c.MID", "notes.txt"}) folder_.Write(f, "x");
  folder_.Write("sub.mid/inner.mid", "x");  // a folder that matches is no file
  const std::string dir = folder_.path();
  auto nameBox = [](CWnd& common) {
    return qobject_cast<QLineEdit*>(common.GetDlgItem(IDC_FILE_NAME_BOX)->GetWidget());
  };
  // The index follows the filter's order: 0 is *.mid and 1 is *.*.
  auto type = [](CWnd& common, int index) {
    qobject_cast<QComboBox*>(common.GetDlgItem(IDC_FILE_TYPE_BOX)->GetWidget())->setCurrentIndex(index);
  };
  // Ctrl keeps the rows selected earlier, which the case removing two rows relies on.
  auto select = [](CSelectFileDialog& d, int row) {
    ClickRow(d.GetDlgItem(IDC_PANE_LIST), row, Qt::ControlModifier);
  };
  const OpenCase cases[] = {
      {"two chosen names are added, then played",
       [&](CSelectFileDialog& d, CWnd& common) {
         // Several names are written in quotes with spaces between. The pane keeps this typed
         // order, b before A, after the old.mid already there.
         nameBox(common)->setText("\"b.mid\" \"A.mid\"");
         Click(d.GetDlgItem(IDC_ADD_TO_LIST));
         Click(d.GetDlgItem(IDC_PLAY_LIST));
       },
       IDOK,
       {"old.mid", "b.mid", "A.mid"},
       -1,
       {}},
      {"a wildcard adds nothing; play with an empty pane keeps the dialog open",
       [&](CSelectFileDialog& d, CWnd& common) {
         Click(d.GetDlgItem(IDC_CLEAR));
         nameBox(common)->setText("*.mid");
         Click(d.GetDlgItem(IDC_ADD_TO_LIST));
         Click(d.GetDlgItem(IDC_PLAY_LIST));
         // Play had nothing to play, so the window must still exist. The case then has to cancel
         // it, or DoModal would not return.
         EXPECT_TRUE(IsWindow(common.GetSafeHwnd()));
         EXPECT_FALSE(d.m_closedByPlay);
         common.SendMessage(WM_COMMAND, IDCANCEL);
       },
       IDCANCEL,
       {},
       -1,
       {}},
      {"add all of every type: plain files sorted by name; the third row is chosen",
       [&](CSelectFileDialog& d, CWnd& common) {
         Click(d.GetDlgItem(IDC_CLEAR));
         type(common, 1);
         Click(d.GetDlgItem(IDC_ADD_ALL));
         // Adding all also writes the names it found into the name box, each quoted and followed
         // by a space. The folder sub.mid is not among them.
         EXPECT_EQ(nameBox(common)->text().toStdString(), "\"A.mid\" \"b.mid\" \"c.MID\" \"notes.txt\" ");
         select(d, 2);
         Click(d.GetDlgItem(IDC_PLAY_LIST));
       },
       IDOK,
       {"A.mid", "b.mid", "c.MID", "notes.txt"},
       2,
       {}},
      {"remove takes every selected row",
       [&](CSelectFileDialog& d, CWnd&) {
         // The rows are now old, A, b and c at 0 to 3, so removing 0 and 2 leaves A and c. The
         // selected rows are gone, hence the chosen row -1.
         Click(d.GetDlgItem(IDC_ADD_ALL));
         select(d, 0);
         select(d, 2);
         Click(d.GetDlgItem(IDC_REMOVE));
         Click(d.GetDlgItem(IDC_PLAY_LIST));
       },
       IDOK,
       {"A.mid", "c.MID"},
       -1,
       {}},
      {"a selected row stays selected as rows are added after it",
       [&](CSelectFileDialog& d, CWnd&) {
         // Selected before the others are added: old.mid must still be the chosen row 0 once the
         // pane has grown to four.
         select(d, 0);
         Click(d.GetDlgItem(IDC_ADD_ALL));
         EXPECT_EQ(Rows(d.GetDlgItem(IDC_PANE_LIST)).size(), 4u) << "what the list view shows";
         Click(d.GetDlgItem(IDC_PLAY_LIST));
       },
       IDOK,
       {"old.mid", "A.mid", "b.mid", "c.MID"},
       0,
       {}},
      {"a double click on a row plays, with that row chosen",
       [&](CSelectFileDialog& d, CWnd&) {
         Click(d.GetDlgItem(IDC_ADD_ALL));
         // Row 2 is b.mid, after old.mid and A.mid. The play button is not clicked; the double
         // click alone closes the dialog.
         ClickRow(d.GetDlgItem(IDC_PANE_LIST), 2, Qt::NoModifier, true);
       },
       IDOK,
       {"old.mid", "A.mid", "b.mid", "c.MID"},
       2,
       {}},
      {"open all opens the files of the type at once; the pane comes back empty",
       [&](CSelectFileDialog& d, CWnd&) { Click(d.GetDlgItem(IDC_OPEN_ALL)); },
       IDOK,
       {},
       -1,
       {"A.mid", "b.mid", "c.MID"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSelectFileDialog dialog("MIDI ファイル (*.mid)|*.mid|すべてのファイル (*.*)|*.*||");
    dialog.m_ofn.initialDir = dir;
    dialog.m_paneList.Add((dir + "/old.mid").c_str());
    // Replaces the hook of the previous case, which captured a dialog that no longer exists.
    SetModalDialogHook([&](CDialog& common) {
      EXPECT_EQ(Rows(dialog.GetDlgItem(IDC_PANE_LIST)), (std::vector<std::string>{dir + "/old.mid"}));
      c.act(dialog, common);
      return 0;
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    std::vector<std::string> pane;
    for (int i = 0; i < dialog.m_paneList.count; ++i) pane.push_back(dialog.m_paneList.items[i]);
    std::vector<std::string> expected;
    for (const std::string& p : c.pane) expected.push_back(dir + "/" + p);
    // The pane is compared in order, since that is the playing order the user built; the chosen
    // files are sorted first below, so their order does not matter.
    EXPECT_EQ(pane, expected);
    EXPECT_EQ(dialog.m_playRow, c.row);
    expected.clear();
    for (const std::string& f : c.files) expected.push_back(dir + "/" + f);
    std::vector<std::string> chosen = dialog.GetPathNames();
    std::sort(chosen.begin(), chosen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chosen, expected);
  }
}

// An open dialog that asks only for an existing folder takes a new file's name, as the
// output file's "..." needs; one that asks for an existing file does not.
TEST_F(FileDialogs, OpenDialogTakesANewNameUnlessTheFileMustExist) {
  struct Case {
    DWORD flags;
    bool taken;
  } cases[] = {{OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, true},
               {OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, false}};
  for (const Case& c : cases) {
    CFileDialog dialog(true, "*.wav", nullptr, c.flags, "出力ファイル (*.wav)|*.wav||");
    dialog.m_ofn.initialDir = folder_.path();
    SetModalDialogHook([](CDialog& common) {
      // Nothing was written to the scratch folder, so this names a file that does not exist in a
      // folder that does.
      common.SetDlgItemText(1148, "new.wav");
      Click(common.GetDlgItem(IDOK));
      return 0;
    });
    const INT_PTR result = dialog.DoModal();
    // Only acceptance is compared: with the must-exist flag the same name and click must not end
    // in IDOK.
    EXPECT_EQ(result == IDOK, c.taken) << "flags " << c.flags;
    if (c.taken) {
      EXPECT_EQ(dialog.GetPathName(), folder_.path() + "/new.wav");
    }
  }
}

TEST_F(FileDialogs, OpenDialogPictureAndItsPaneFollowingTheSize) {
  folder_.Write("song.mid", "x");
  CSelectFileDialog dialog("MIDI ファイル (*.mid)|*.mid||");
  dialog.m_ofn.initialDir = folder_.path();
  // A fixed path outside the scratch folder, because the pane shows full paths and the picture
  // must be the same on every run.
  dialog.m_paneList.Add("/music/first.mid");
  SetModalDialogHook([&](CDialog& common) {
    // The dialog is shown and its events served before measuring, so that the rectangles come from
    // a finished layout.
    common.ShowWindow(SW_SHOW);
    QApplication::processEvents();
    CWnd* pane = dialog.GetDlgItem(IDC_PANE_LIST);
    CWnd* play = dialog.GetDlgItem(IDC_PLAY_LIST);
    CRect pane0, play0, pane1, play1;
    pane->GetWindowRect(&pane0);
    play->GetWindowRect(&play0);
    CRect outer;
    common.GetWindowRect(&outer);
    // Grows the dialog by 60 across and 30 down from a fixed corner; the pane should widen by 60
    // and move down 30, and the play button should move by both.
    common.MoveWindow(CRect(outer.left, outer.top, outer.right + 60, outer.bottom + 30));
    QApplication::processEvents();
    pane->GetWindowRect(&pane1);
    play->GetWindowRect(&play1);
    EXPECT_EQ(pane1.Width(), pane0.Width() + 60) << "the pane grows with the dialog";
    EXPECT_EQ(pane1.Height(), pane0.Height());
    EXPECT_EQ(pane1.bottom, pane0.bottom + 30);
    EXPECT_EQ(play1.TopLeft(), CPoint(play0.left + 60, play0.top + 30));
    // Back to the first size, so that the picture is taken at the dialog's original dimensions.
    common.MoveWindow(outer);
    QApplication::processEvents();
    // The Qt dialog's own part shows the scratch folder's path: only the pane is compared.
    EXPECT_TRUE(MatchesReference(dialog.GetWidget()->grab().toImage(),
                                 "programs/common/tests/references/open_dialog_pane.png", 8,
                                 "common_file_dialogs_test"));
    // No button is clicked in this test; the hook's return value is what DoModal is expected to
    // give.
    return int(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_paneList.count, 0) << "closed without play: the caller uses the dialog's choice";
}

}  // namespace
