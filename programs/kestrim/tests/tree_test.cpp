// Kestrim's tree as a user meets it in a scratch folder: the start at the current folder,
// the listing of folders and patches, sample labels, and clicks that open files and select
// samples, including a file whose name is not UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>

#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/CTreeListView.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

const std::string kPiano = std::string(VELMO_FREEPATS_DIR) + "/Tone_000/000_Acoustic_Grand_Piano.pat";

TestPatch ThreeOctaves(int samples) {
  TestPatch patch;
  for (int i = 0; i < samples; ++i) {
    TestPatchSample s;
    s.Values16(TestTone(200, 1000));
    s.rootFrequency = 261626;  // C4
    patch.samples.push_back(s);
  }
  return patch;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(oldCwd_, sizeof oldCwd_));
    const auto& f = h_.folder();
    std::filesystem::create_directories(f / "set/Tone_000");
    std::filesystem::copy_file(kPiano, f / "set/Tone_000/000_Acoustic_Grand_Piano.pat");
    h_.WritePatch("set/a.PAT", ThreeOctaves(1));
    h_.WritePatch("set/b.pat", ThreeOctaves(5));
    h_.WritePatch("set/C.pat", ThreeOctaves(1));
    h_.WritePatch("set/\xe9t\xe9.pat", ThreeOctaves(2));
    h_.WritePatch("set/.hidden/d.pat", ThreeOctaves(1));
    h_.WritePatch("set/sub/e.pat", ThreeOctaves(1));
    f.Write("set/notes.txt", "x");
    std::filesystem::create_directories(f / "set/x.pat");
    std::filesystem::create_directory_symlink("..", f / "set/up");
    set_ = std::filesystem::canonical(f / "set").string();
    ASSERT_EQ(chdir(set_.c_str()), 0);
    CMainFrame::TreeViewClass = RUNTIME_CLASS(CTreeListView);
    ASSERT_TRUE(h_.Start());
    tree_ = dynamic_cast<CTreeListView*>(h_.Frame()->m_wndSplitter.GetPane(0, 0));
    ASSERT_NE(tree_, nullptr);
  }
  void TearDown() override {
    h_.Finish();
    ASSERT_EQ(chdir(oldCwd_), 0);
  }
  CTreeCtrl& Ctrl() { return tree_->GetTreeCtrl(); }
  QTreeWidget* Widget() { return qobject_cast<QTreeWidget*>(Ctrl().GetWidget()); }
  HTREEITEM Child(HTREEITEM parent, const std::string& text) {
    for (HTREEITEM c = Ctrl().GetChildItem(parent); c; c = Ctrl().GetNextSiblingItem(c))
      if (Ctrl().GetItemText(c) == text) return c;
    return nullptr;
  }
  std::vector<std::string> Texts(HTREEITEM parent) {
    std::vector<std::string> out;
    for (HTREEITEM c = Ctrl().GetChildItem(parent); c; c = Ctrl().GetNextSiblingItem(c))
      out.push_back(Ctrl().GetItemText(c));
    return out;
  }
  // A real click on the item's label, after scrolling it into view.
  void Click(HTREEITEM item) {
    ASSERT_NE(item, nullptr);
    QTreeWidgetItem* q = Ctrl().ItemOf(item);
    Widget()->scrollToItem(q);
    KestrimHarness::PumpFor(10);
    QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, {}, Widget()->visualItemRect(q).center());
    KestrimHarness::PumpFor(10);
  }
  void Rename(HTREEITEM item, const std::string& name);
  void Drag(HTREEITEM from, HTREEITEM to);
  void Command(UINT id);
  void Key(Qt::Key key) {
    QTest::keyClick(Widget(), key);
    KestrimHarness::PumpFor(10);
  }

  KestrimHarness h_;
  CTreeListView* tree_ = nullptr;
  std::string set_;
  char oldCwd_[4096] = {};
};

TEST_F(TreeTest, StartsAtTheCurrentFolderAndListsFoldersThenPatches) {
  HTREEITEM current = Ctrl().GetSelectedItem();
  EXPECT_EQ(tree_->GetItemPath(current, 0), set_);
  EXPECT_EQ(tree_->GetItemPath(Ctrl().GetRootItem(), 0), "/");
  std::vector<std::string> texts = Texts(current);
  // Sorted ignoring case; the dot folder and the text file are not there; the folder named
  // like a patch is a folder.
  const std::vector<std::string> utf8 = {"a.PAT", "b.pat", "C.pat", "sub", "Tone_000", "up", "x.pat"};
  std::vector<std::string> listed;
  for (const auto& t : texts)
    if (t.find('.') == std::string::npos || t.find("pat") != std::string::npos ||
        t.find("PAT") != std::string::npos)
      if (std::find(utf8.begin(), utf8.end(), t) != utf8.end()) listed.push_back(t);
  EXPECT_EQ(listed, utf8);
  EXPECT_EQ(texts.size(), utf8.size() + 1);  // and the file whose name is not UTF-8
  EXPECT_EQ(Child(current, ".hidden"), nullptr);
  int image = -1, selected = -1;
  Ctrl().GetItemImage(Child(current, "x.pat"), image, selected);
  EXPECT_EQ(image, 0);
  Ctrl().GetItemImage(Child(current, "b.pat"), image, selected);
  EXPECT_EQ(image, 3);
}

TEST_F(TreeTest, SampleLabelsAndClicksOpenFilesAndSelectSamples) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  HTREEITEM tone = Child(set, "Tone_000");
  Click(tone);
  Key(Qt::Key_Right);
  HTREEITEM piano = Child(tone, "000_Acoustic_Grand_Piano.pat");
  Click(piano);
  EXPECT_EQ(h_.Doc()->GetPathName(), set_ + "/Tone_000/000_Acoustic_Grand_Piano.pat");
  Key(Qt::Key_Right);
  ASSERT_NE(Ctrl().GetChildItem(piano), nullptr);
  EXPECT_EQ(Ctrl().GetItemText(Ctrl().GetChildItem(piano)), "音色(0) [C1:C-1-F1]");

  // Sample 3 of a file that is not open: the click opens it and selects the sample.
  HTREEITEM b = Child(set, "b.pat");
  Click(b);
  Key(Qt::Key_Right);
  std::vector<std::string> labels = Texts(b);
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[3], "音色(3) [C4:C-1-G9]");
  Click(Child(set, "a.PAT"));
  EXPECT_EQ(h_.Doc()->GetPathName(), set_ + "/a.PAT");
  Click(Child(b, labels[3]));
  EXPECT_EQ(h_.Doc()->GetPathName(), set_ + "/b.pat");
  EXPECT_EQ(h_.Doc()->SelectedSample(), 3);

  // Clicking the file again shows the whole patch.
  Click(b);
  EXPECT_EQ(h_.Doc()->SelectedSample(), -1);
}

TEST_F(TreeTest, AFileWhoseNameIsNotUtf8OpensAndSavesUnderItsOwnBytes) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  HTREEITEM odd = nullptr;
  for (HTREEITEM c = Ctrl().GetChildItem(set); c; c = Ctrl().GetNextSiblingItem(c))
    if (tree_->GetItemPath(c, 0) == set_ + "/\xe9t\xe9.pat") odd = c;
  ASSERT_NE(odd, nullptr);
  Click(odd);
  ASSERT_EQ(h_.Doc()->GetPathName(), set_ + "/\xe9t\xe9.pat");
  h_.Doc()->SetModifiedFlag(true);
  h_.Doc()->OnFileSave();
  EXPECT_FALSE(h_.Doc()->IsModified());
  EXPECT_EQ(ReadTestFile(set_ + "/\xe9t\xe9.pat"), ThreeOctaves(2).Build());
  // Saved in place: no file under a decoded name appeared beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(set_), std::filesystem::directory_iterator()),
            10);
}

using Files = std::map<std::string, std::vector<uint8_t>>;
Files FilesIn(const std::string& folder) {
  Files files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file() && !e.is_symlink())
      files[e.path().filename().string()] = ReadTestFile(e.path().string());
  return files;
}

// F2 on the selected item, the new name typed over the old one, Enter.
void TreeTest::Rename(HTREEITEM item, const std::string& name) {
  Click(item);
  Key(Qt::Key_F2);
  CEdit* edit = Ctrl().GetEditControl();
  ASSERT_NE(edit, nullptr);
  QWidget* editor = edit->GetWidget();
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QString::fromUtf8(name.c_str()));
  QTest::keyClick(editor, Qt::Key_Return);
  KestrimHarness::PumpFor(10);
}

TEST_F(TreeTest, RenamingNeverReplacesOrLosesAFile) {
  ::link((set_ + "/C.pat").c_str(), (set_ + "/hard.pat").c_str());
  HTREEITEM set = Ctrl().GetSelectedItem();
  Ctrl().Expand(set, TVE_COLLAPSE);
  Ctrl().Expand(set, TVE_EXPAND);
  const Files before = FilesIn(set_);
  struct Case {
    const char* from;
    const char* to;
    bool renamed, box;
  } cases[] = {
      {"a.PAT", "z.pat", true, false},     // moves the file
      {"z.pat", "z.wav", false, false},    // not a patch name: nothing happens
      {"z.pat", "b.pat", false, true},     // taken: refused, the label restored
      {"z.pat", "x/y.pat", false, true},   // would leave the folder
      {"z.pat", "Z.PAT", true, false},     // a case-only rename
      {"C.pat", "hard.pat", false, true},  // another link of the same file keeps its name
  };
  Files expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    int boxes = 0;
    SetMessageBoxHook([&](const MessageBoxCall&) {
      ++boxes;
      return int(IDOK);
    });
    HTREEITEM item = Child(set, c.from);
    ASSERT_NE(item, nullptr);
    Rename(item, c.to);
    EXPECT_EQ(boxes, c.box ? 1 : 0);
    EXPECT_EQ(Ctrl().GetItemText(item), c.renamed ? c.to : c.from);
    if (c.renamed) {
      expected[c.to] = expected[c.from];
      expected.erase(c.from);
    }
    EXPECT_EQ(FilesIn(set_), expected);
  }
  SetMessageBoxHook(nullptr);
}

TEST_F(TreeTest, TheOpenFileSavesUnderItsNewName) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  HTREEITEM b = Child(set, "b.pat");
  Click(b);
  ASSERT_EQ(h_.Doc()->GetPathName(), set_ + "/b.pat");
  const std::vector<uint8_t> bytes = ReadTestFile(set_ + "/b.pat");
  Rename(b, "renamed.pat");
  EXPECT_EQ(h_.Doc()->GetPathName(), set_ + "/renamed.pat");
  h_.Doc()->SetModifiedFlag(true);
  h_.Doc()->OnFileSave();
  EXPECT_FALSE(std::filesystem::exists(set_ + "/b.pat"));
  EXPECT_EQ(ReadTestFile(set_ + "/renamed.pat"), bytes);
}

// A command chosen from the tree's context menu, opened by a right click on the selected
// item.
void TreeTest::Command(UINT id) {
  bool offered = false;
  SetPopupMenuHook([&](CMenu& menu) {
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) offered = offered || menu.GetMenuItemID(i) == id;
    return offered ? id : 0u;
  });
  QTreeWidgetItem* q = Ctrl().ItemOf(Ctrl().GetSelectedItem());
  ASSERT_NE(q, nullptr);
  QTest::mouseClick(Widget()->viewport(), Qt::RightButton, {}, Widget()->visualItemRect(q).center());
  KestrimHarness::PumpFor(20);
  SetPopupMenuHook(nullptr);
  EXPECT_TRUE(offered) << id;
}

TEST_F(TreeTest, DeletingAsksAndRemovesOnlyTheChosenFileOrSample) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  const Files before = FilesIn(set_);
  struct Case {
    const char* item;  // a file, or a file's sample 3
    int sample;
    int answer;
  } cases[] = {{"b.pat", -1, IDNO}, {"C.pat", -1, IDYES}, {"b.pat", 3, IDNO}, {"b.pat", 3, IDYES}};
  Files expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.sample) + " " + std::to_string(c.answer));
    std::string asked;
    SetMessageBoxHook([&](const MessageBoxCall& box) {
      asked = box.text;
      return c.answer;
    });
    HTREEITEM file = Child(set, c.item);
    Click(file);
    HTREEITEM target = file;
    if (c.sample >= 0) {
      Key(Qt::Key_Right);
      target = Child(file, Texts(file)[size_t(c.sample)]);
      Click(target);
    }
    const uint32_t samples = h_.Doc()->Image().SampleCount();
    const std::string label = Ctrl().GetItemText(target);
    Command(57632);
    EXPECT_EQ(asked, label + " を削除します。よろしいですか？");
    if (c.sample < 0 && c.answer == IDYES) {
      expected.erase(c.item);
      EXPECT_EQ(Child(set, c.item), nullptr);
      EXPECT_EQ(Ctrl().GetSelectedItem(), set);
    }
    if (c.sample >= 0) {
      EXPECT_EQ(h_.Doc()->Image().SampleCount(), samples - (c.answer == IDYES ? 1 : 0));
    }
    // A sample's deletion changes the open patch, not the file, until it is saved.
    EXPECT_EQ(FilesIn(set_), expected);
  }
  SetMessageBoxHook(nullptr);
}

TEST_F(TreeTest, UndoFindsTheFileAgainAfterItsItemWasListedAnew) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  HTREEITEM b = Child(set, "b.pat");
  Click(b);
  Key(Qt::Key_Right);
  Click(Child(b, Texts(b)[3]));
  SetMessageBoxHook([](const MessageBoxCall&) { return int(IDYES); });
  Command(57632);
  ASSERT_EQ(h_.Doc()->Image().SampleCount(), 4u);
  // F5 on the folder lists it anew: the old item of b.pat is gone.
  Click(set);
  Key(Qt::Key_F5);
  EXPECT_EQ(Ctrl().ItemOf(b), nullptr);
  Command(CKestrimDoc::ID_EDIT_UNDO);
  EXPECT_EQ(h_.Doc()->Image().SampleCount(), 5u);
  HTREEITEM again = Child(set, "b.pat");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Texts(again).size(), 5u);
  SetMessageBoxHook(nullptr);
}

TEST_F(TreeTest, ConvertingAskedForWithoutSettingsAndEndingInALinkLoop) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  const Files before = FilesIn(set_);
  std::vector<std::string> boxes;
  SetMessageBoxHook([&](const MessageBoxCall& box) {
    boxes.push_back(box.text);
    return int(IDNO);
  });
  h_.Doc()->options.ConvertEnabled = 0;
  Command(CKestrimDoc::ID_CONVERT);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "変換の設定が行なわれていません。設定を行なった後変換を行ないますか？");

  // "up" leads back to the scratch folder and so to this folder again: each real folder is
  // entered once and the conversion ends, sub-folders first, with the last file open.
  h_.Doc()->options.ConvertEnabled = 1;
  h_.Doc()->options.RecursiveSearch = 1;
  Click(set);
  Command(CKestrimDoc::ID_CONVERT);
  EXPECT_EQ(h_.Doc()->GetPathName().rfind(set_ + "/", 0), 0u);
  EXPECT_EQ(h_.Doc()->GetPathName().find('/', set_.size() + 1), std::string::npos);
  EXPECT_EQ(FilesIn(set_), before);  // the save after each conversion was declined
  SetMessageBoxHook(nullptr);
}

TEST_F(TreeTest, ExportAndSaveAsReplaceAnExistingFileOnlyOnYes) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  TestPatch thousand;
  thousand.samples.push_back(TestPatchSample{}.Values16(TestTone(500, 1000)));
  h_.WritePatch("set/w.pat", thousand);
  Click(set);
  Key(Qt::Key_F5);
  HTREEITEM w = Child(set, "w.pat");
  Click(w);
  Key(Qt::Key_Right);
  Click(Ctrl().GetChildItem(w));
  ASSERT_EQ(h_.Doc()->SelectedSample(), 0);
  const std::string existing = h_.folder().Write("old.wav", "RIFF of the user's own");
  const std::string patchTarget = set_ + "/a.PAT";
  const std::vector<uint8_t> oldPatch = ReadTestFile(patchTarget);
  std::string chosen;
  SetFileDialogHook([&](FileDialogCall& call) {
    call.chosen = {chosen};
    return true;
  });
  struct Case {
    UINT command;
    std::string target;
    int answer;
  } cases[] = {{32804, h_.folder() / "new.wav", IDNO},
               {32804, existing, IDNO},
               {32804, existing, IDYES},
               {CKestrimDoc::ID_FILE_SAVE_AS, patchTarget, IDNO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::to_string(c.answer));
    const std::vector<uint8_t> before = ReadTestFile(c.target);
    const bool existed = std::filesystem::exists(c.target);
    int asked = 0;
    SetMessageBoxHook([&](const MessageBoxCall&) {
      ++asked;
      return c.answer;
    });
    chosen = c.target;
    Command(c.command);
    EXPECT_EQ(asked, existed ? 1 : 0);
    if (existed && c.answer == IDNO) {
      EXPECT_EQ(ReadTestFile(c.target), before);
    } else {
      // 500 16-bit values after the 44 bytes of header.
      EXPECT_EQ(ReadTestFile(c.target).size(), 44u + 1000u);
    }
  }
  EXPECT_EQ(ReadTestFile(patchTarget), oldPatch);
  EXPECT_EQ(h_.Doc()->GetPathName(), set_ + "/w.pat");
  SetFileDialogHook(nullptr);
  SetMessageBoxHook(nullptr);
}

// A real drag with the left button from one item's label to another's.
void TreeTest::Drag(HTREEITEM from, HTREEITEM to) {
  QWidget* viewport = Widget()->viewport();
  Widget()->scrollToItem(Ctrl().ItemOf(from));
  KestrimHarness::PumpFor(10);
  const QPoint start = Widget()->visualItemRect(Ctrl().ItemOf(from)).center();
  QTest::mousePress(viewport, Qt::LeftButton, {}, start);
  QTest::mouseMove(viewport, start + QPoint(QApplication::startDragDistance() + 3, 0));
  KestrimHarness::PumpFor(10);
  const QPoint end = Widget()->visualItemRect(Ctrl().ItemOf(to)).center();
  QTest::mouseMove(viewport, end);
  KestrimHarness::PumpFor(10);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
  KestrimHarness::PumpFor(10);
}

TEST_F(TreeTest, DropsCopyFilesAndSamplesWithoutLosingAny) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  const std::string sub = set_ + "/sub";
  h_.folder().Write("set/sub/C.pat", "the user's own C");
  Click(Child(set, "sub"));
  Key(Qt::Key_Right);
  Click(Child(set, "b.pat"));
  struct Case {
    const char* what;   // the dragged file
    const char* where;  // "." for its own folder, else a sub-folder
    bool modified;
    int answer;  // to every box
    bool copied;
  } cases[] = {
      {"b.pat", ".", false, IDYES, false},      // onto itself: refused
      {"b.pat", "sub", false, IDYES, true},     // a new copy
      {"C.pat", "sub", false, IDNO, false},     // a file there is kept on No
      {"a.PAT", "sub", true, IDCANCEL, false},  // the unsaved changes' question refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " -> " + c.where);
    Click(Child(set, c.what));
    if (c.modified) h_.Doc()->SetModifiedFlag(true);
    int boxes = 0;
    SetMessageBoxHook([&](const MessageBoxCall&) {
      ++boxes;
      return c.answer;
    });
    const Files top = FilesIn(set_), below = FilesIn(sub);
    HTREEITEM target = std::string(c.where) == "." ? set : Child(set, c.where);
    Drag(Child(set, c.what), target);
    EXPECT_GE(boxes, c.copied ? 0 : 1);
    EXPECT_EQ(FilesIn(set_), top);
    Files expected = below;
    if (c.copied) expected[c.what] = top.at(c.what);
    EXPECT_EQ(FilesIn(sub), expected);
    if (c.copied) {
      EXPECT_EQ(h_.Doc()->GetPathName(), sub + "/" + c.what);
    }
  }
  SetMessageBoxHook(nullptr);
}

TEST_F(TreeTest, ASampleDroppedOnAFileIsAppendedToIt) {
  HTREEITEM set = Ctrl().GetSelectedItem();
  HTREEITEM b = Child(set, "b.pat");
  Click(b);
  Key(Qt::Key_Right);
  HTREEITEM sample = Child(b, Texts(b)[2]);
  Click(sample);
  // a.PAT sorts above b.pat, so it stays in view above the expanded samples.
  Drag(sample, Child(set, "a.PAT"));
  EXPECT_EQ(h_.Doc()->GetPathName(), set_ + "/a.PAT");
  EXPECT_EQ(h_.Doc()->Image().SampleCount(), 2u);
  EXPECT_TRUE(h_.Doc()->IsModified());
}

TEST(TreeLabels, NoteNamesAreClampedToTheMidiRange) {
  EXPECT_STREQ(CTreeListView::NoteName(-3), "C-1");
  EXPECT_STREQ(CTreeListView::NoteName(0), "C-1");
  EXPECT_STREQ(CTreeListView::NoteName(61), "C#4");
  EXPECT_STREQ(CTreeListView::NoteName(127), "G9");
  EXPECT_STREQ(CTreeListView::NoteName(400), "G9");
}

}  // namespace

namespace {

// The correction commands from the tree's menu on sample 1 of a looped patch (the frequency
// ones sound it on the null device): Cancel leaves
// the image byte for byte without a snapshot, OK keeps the change and Undo takes it back.
TEST_F(TreeTest, CorrectionCommandsKeepOrRestoreTheSample) {
  TestPatch patch;
  TestPatchSample s;
  s.Values16(TestTone(2000, 8000));
  s.modes = 0x45;  // 16-bit, looped, envelope
  s.loopStart = 200;
  s.loopEnd = 2200;
  patch.samples = {s, s};
  h_.WritePatch("set/looped.pat", patch);
  HTREEITEM set = Ctrl().GetSelectedItem();
  Key(Qt::Key_F5);
  HTREEITEM file = Child(set, "looped.pat");
  Click(file);
  Key(Qt::Key_Right);
  Click(Child(file, Texts(file)[1]));
  ASSERT_EQ(h_.Doc()->SelectedSample(), 1);
  struct Case {
    UINT command;
    std::function<void(CDialog&)> change;
  } cases[] = {
      {32786, [](CDialog& d) { Choose(&d, 1052, "5"); }},
      {32801, [](CDialog& d) { Choose(&d, 1063, "11"); }},
      {32806, [](CDialog& d) { Choose(&d, 1076, "26"); }},
      {32807, [](CDialog& d) { Choose(&d, 1080, "80"); }},
      {32799, [](CDialog& d) { Choose(&d, 1062, "C4"); }},
      {32787, [](CDialog& d) { Choose(&d, 1005, "A4"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::vector<uint8_t> before = BytesOf(h_.Doc()->Image());
    h_.Doc()->ClearUndo();
    for (const int answer : {int(IDCANCEL), int(IDOK)}) {
      bool opened = false;
      SetModalDialogHook([&](CDialog& dialog) {
        opened = true;
        c.change(dialog);
        ::Click(&dialog, UINT(answer));
        return int(IDCANCEL);
      });
      Command(c.command);
      SetModalDialogHook(nullptr);
      EXPECT_TRUE(opened);
      EXPECT_EQ(BytesOf(h_.Doc()->Image()) == before, answer == IDCANCEL);
      EXPECT_EQ(h_.Doc()->HasUndo(), answer == IDOK);
    }
    Command(CKestrimDoc::ID_EDIT_UNDO);
    EXPECT_EQ(BytesOf(h_.Doc()->Image()), before);
  }
}

}  // namespace
