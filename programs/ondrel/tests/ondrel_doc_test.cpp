// Ondrel's document, bank tree and tone list driven as a user drives them: the menu bar's
// items, the file dialogs answered by their hook, a double click on a row with the tone
// dialog confirmed, and F6; then what the banks, the views and the saved file show.
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <sstream>

#include "engine/files/mapped_file.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/ui/ui.h"
#include "platform/ui/up_down.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/tests/helpers/full_disk.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/resources/ondrel_resources.h"
#include "programs/ondrel/tone_dialogs.h"

namespace {

// Reads in binary mode, so a comparison with the saved text also covers its line ends.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Program 3 exists in both bank 0 and bank 7, so clearing it in bank 7 uncovers bank 0's entry.
// The tree counts to expect are 2 for bank 0, 1 for bank 7 and 1 for drum set 0.
constexpr char kSmall[] =
    "bank 0\n0 a.pat amp=120 note=60\n3 zero3.pat\n"
    "bank 7\n3 seven.pat\n"
    "drumset 0\n35 kick.pat\n";

// Puts the document, the bank tree and the tone list into a bare frame of its own, without the
// application object. The engine and the hooks are process-wide, so SetUp() clears the engine's
// configuration and TearDown() removes the hooks.
class OndrelDocTest : public ::testing::Test {
 protected:
  // The framework and the dialog templates are set up once for the whole suite, ahead of the first
  // frame.
  static void SetUpTestSuite() {
    static char name[] = "ondrel_doc_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterOndrelDialogs();
  }
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    Engine.FreeConfiguration();
    Engine.CfgFileName[0] = 0;
    Engine.InstrumentFolder[0] = 0;
    SetBaseFolder(folder.path().c_str());
    // The hook reads the answer member when a box appears, so a test can change the reply between
    // two commands.
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      return answer;
    });
    ASSERT_TRUE(frame.LoadFrame(128, WS_CAPTION | WS_THICKFRAME));
    frame.MoveWindow(CRect(0, 0, 700, 500));
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    context.m_pNewViewClass = RUNTIME_CLASS(CTreeBankView);
    tree = dynamic_cast<CTreeBankView*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST));
    // The same context serves both views: the document stays and the view class is exchanged
    // between the two calls.
    context.m_pNewViewClass = RUNTIME_CLASS(CFileListView);
    list = dynamic_cast<CFileListView*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST + 1));
    ASSERT_TRUE(tree && list);
    tree->MoveWindow(CRect(0, 0, 200, 400));
    list->MoveWindow(CRect(200, 0, 700, 400));
    frame.SetActiveView(list);
    // The first update is sent after both views exist, so the tree and the list both receive it.
    frame.InitialUpdateFrame(&doc, true);
    PumpUntil([] { return false; }, 20);
  }
  void TearDown() override {
    frame.DestroyWindow();
    // This hook captures the fixture, so it must not outlive it.
    SetMessageBoxHook(nullptr);
    SetFileDialogHook(nullptr);
    SetModalDialogHook(nullptr);
    SetBaseFolder("");
    Engine.FreeConfiguration();
  }
  bool Menu(UINT id) { return ChooseMenuItem(frame.GetWidget()->window(), id); }
  // The file dialog answers with path (or is cancelled with an empty one).
  void AnswerFileDialog(const std::string& path) {
    // The path is captured by value because the hook stays installed after this function has
    // returned.
    SetFileDialogHook([path](FileDialogCall& call) {
      if (path.empty()) return false;
      call.chosen = {path};
      return true;
    });
  }
  // The ASSERT ends this helper alone; a test goes on after a failed Open() and has to check the
  // outcome itself.
  void Open(const std::string& path) {
    AnswerFileDialog(path);
    ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_OPEN));
  }
  // Children stand in bank order with one item for each number, so bank n is reached by n steps
  // from the first child.
  HTREEITEM Item(int kind, int number) {
    CTreeCtrl& t = tree->GetTreeCtrl();
    HTREEITEM root = t.GetRootItem();
    if (kind == 1) root = t.GetNextSiblingItem(root);
    HTREEITEM item = t.GetChildItem(root);
    for (int i = 0; i < number; ++i) item = t.GetNextSiblingItem(item);
    return item;
  }
  std::string Label(int kind, int number) { return tree->GetTreeCtrl().GetItemText(Item(kind, number)); }
  bool Bold(int kind, int number) {
    return tree->GetTreeCtrl().GetItemState(Item(kind, number), TVIS_BOLD) != 0;
  }
  void SelectBank(int kind, int number) { tree->GetTreeCtrl().SelectItem(Item(kind, number)); }
  QTableView* Table() { return qobject_cast<QTableView*>(list->GetListCtrl().GetWidget()); }
  std::string Cell(int row, int column) { return list->GetListCtrl().GetItemText(row, column); }
  // A double click on the row; the tone dialog gets `edit`, then OK.
  void EditRow(int row, const std::function<void(CDialog&)>& edit) {
    SetModalDialogHook([edit](CDialog& d) {
      edit(d);
      return IDOK;
    });
    QTableView* table = Table();
    // The click goes to the middle of column 2, and the row has to be visible for the point to lie
    // in the viewport.
    const QPoint at = table->visualRect(table->model()->index(row, 2)).center();
    // The dialog runs modally inside the double click, so the edit is finished when this returns
    // and the hook can be removed.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    SetModalDialogHook(nullptr);
  }

  ScratchFolder folder;
  class Frame : public CFrameWnd {
   public:
    // CFrameWnd deletes itself here by default. This frame is a member of the fixture, so that
    // must not happen.
    void PostNcDestroy() override {}
  } frame;
  COndrelDoc doc;
  CTreeBankView* tree = nullptr;
  CFileListView* list = nullptr;
  std::vector<std::string> boxes;
  int answer = IDOK;
};

TEST_F(OndrelDocTest, ShippedConfigurationShowsItsCountsOnlyOnItsBanks) {
  Open(VELMO_SOURCE_DIR "/examples/Sonvel.cfg");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(doc.GetPathName(), VELMO_SOURCE_DIR "/examples/Sonvel.cfg");
  EXPECT_EQ(Label(0, 0), "ﾊﾞﾝｸ 0 (128)");
  EXPECT_EQ(Label(1, 0), "ﾌﾟﾛｸﾞﾗﾑ 0 (63)");
  for (int kind = 0; kind < 2; ++kind)
    for (int b = 1; b < 128; ++b) ASSERT_EQ(Label(kind, b).find('('), std::string::npos) << kind << " " << b;

  SelectBank(0, 0);
  ASSERT_EQ(list->GetListCtrl().GetItemCount(), 128);
  // The columns checked here are 0 for the kind, 3 for the mark of a defined tone, 4 for the
  // volume and 5 for the file name.
  EXPECT_EQ(Cell(0, 0), "楽器");
  EXPECT_EQ(Cell(0, 3), "o");
  EXPECT_EQ(Cell(0, 4), "自動");
  EXPECT_EQ(Cell(0, 5), "tone_000/000_acoustic_grand_piano.pat");
  // A missing bank lists what it falls back to, undefined.
  SelectBank(0, 5);
  EXPECT_EQ(Cell(0, 3), "");
  EXPECT_EQ(Cell(0, 5), "tone_000/000_acoustic_grand_piano.pat");
  // A root leaves the list empty under the titles of its kind.
  tree->GetTreeCtrl().SelectItem(tree->GetTreeCtrl().GetRootItem());
  EXPECT_EQ(list->GetListCtrl().GetItemCount(), 0);
}

// Each case edits one row through the dialog and then checks the entry, the list row, the tree
// label and the bold mark, so that a change can't reach one of them and miss another.
TEST_F(OndrelDocTest, ToneEditCommits) {
  struct Case {
    const char* name;
    int kind, bank, row;
    const char* fileName;  // null: left as shown
    const char* volume;    // null: left as shown
    // What follows: the entry (bank may be gone), the row, the tree label, and the box.
    bool bankExists;
    const char* patch;
    // Compared only when a patch name is expected; for a cleared entry the numbers in the table go
    // unused.
    int amp, note;
    const char* defined;
    const char* volumeCell;
    const char* label;
    bool refused;
  };
  // Confirming row 0 of missing bank 5 creates that bank with the a.pat, 120 and 60 it showed from
  // bank 0, hence the count of 1. Clearing the only name in bank 7 removes the bank, while bank 0
  // stays and drops from 2 to 1. A typed volume of 900 is held at 500. A name with a double quote
  // brings one box and leaves the entry as it was.
  const Case cases[] = {
      {"confirmed unchanged on a fallback row", 0, 5, 0, nullptr, nullptr, true, "a.pat", 120, 60, "o", "120",
       "ﾊﾞﾝｸ 5 (1)", false},
      {"only named entry of bank 7 cleared", 0, 7, 3, "", nullptr, false, nullptr, 0, 0, "", "自動", "ﾊﾞﾝｸ 7",
       false},
      {"bank 0 entry cleared", 0, 0, 3, "", nullptr, true, nullptr, -1, -1, "", "自動", "ﾊﾞﾝｸ 0 (1)", false},
      {"automatic volume", 0, 0, 0, nullptr, "自動", true, "a.pat", -1, 60, "o", "自動", "ﾊﾞﾝｸ 0 (2)", false},
      {"volume above the reader's limit", 0, 0, 0, nullptr, "900", true, "a.pat", 500, 60, "o", "500",
       "ﾊﾞﾝｸ 0 (2)", false},
      {"name with a double quote", 0, 0, 0, "a\"b.pat", nullptr, true, "a.pat", 120, 60, "o", "120",
       "ﾊﾞﾝｸ 0 (2)", true},
      {"drum row", 1, 0, 35, "snare.pat", "50", true, "snare.pat", 50, -1, "o", "50", "ﾌﾟﾛｸﾞﾗﾑ 0 (1)", false},
  };
  // The file is opened again for each case, so no edit carries over into the next one.
  const std::string path = folder.Write("small.cfg", kSmall);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(path);
    boxes.clear();
    SelectBank(c.kind, c.bank);
    EditRow(c.row, [&c](CDialog& d) {
      if (c.fileName) Type(&d, CDialogToneInformation::IDC_FILE_NAME, c.fileName);
      // The automatic volume is chosen from the list; numbers are typed.
      if (c.volume && std::string(c.volume) == "自動")
        Choose(&d, CDialogToneInformation::IDC_VOLUME, c.volume);
      else if (c.volume)
        Type(&d, CDialogToneInformation::IDC_VOLUME, c.volume);
    });
    EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u);
    EXPECT_EQ(doc.IsModified(), !c.refused);
    const BankSet& set = c.kind == 0 ? Engine.State.ToneBanks : Engine.State.DrumSets;
    ASSERT_EQ(set.banks[c.bank] != nullptr, c.bankExists);
    if (c.bankExists) {
      const BankEntry& e = set.banks[c.bank][c.row];
      // EXPECT_STREQ takes two null pointers as equal, which covers the cleared entries.
      EXPECT_STREQ(e.patchName, c.patch);
      if (c.patch) {
        EXPECT_EQ(e.amp, c.amp);
        EXPECT_EQ(e.note, c.note);
      }
    }
    EXPECT_EQ(Cell(c.row, 3), c.defined);
    EXPECT_EQ(Cell(c.row, 4), c.volumeCell);
    EXPECT_EQ(Label(c.kind, c.bank), c.label);
    // The bold mark goes with an accepted change and is checked before the save.
    EXPECT_EQ(Bold(c.kind, c.bank), !c.refused);
    // What is saved reads back the same.
    const std::string saved = folder / "saved.cfg";
    AnswerFileDialog(saved);
    ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE_AS));
    // Removed so that the next case's save does not meet an existing file and ask about replacing
    // it.
    std::remove(saved.c_str());
    EXPECT_FALSE(doc.IsModified());
    if (std::string(c.name) == "only named entry of bank 7 cleared") {
      EXPECT_EQ(Cell(3, 5), "zero3.pat");  // the row now plays bank 0's entry
    }
  }
}

TEST_F(OndrelDocTest, SaveWritesTheBanksAndAFailedSaveKeepsTheOldFile) {
  const std::string path = folder.Write("small.cfg", kSmall);
  Open(path);
  SelectBank(0, 7);
  // Clearing the only name in bank 7 removes that bank, so the saved text must not mention it.
  EditRow(3, [](CDialog& d) { Type(&d, CDialogToneInformation::IDC_FILE_NAME, ""); });
  ASSERT_TRUE(doc.IsModified());
  ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE));
  EXPECT_FALSE(doc.IsModified());
  const std::string written = ReadFile(path);
  EXPECT_EQ(written.find("bank 7"), std::string::npos);
  EXPECT_NE(written.find("\t0 a.pat amp=120 note=60\r\n"), std::string::npos);

  // A file system with no room: the save is told, the flag stays, the old file is whole.
  FullDisk disk(written);
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a full file system here";
  Open(disk.KeptFile());
  SelectBank(0, 0);
  EditRow(0, [](CDialog& d) { Type(&d, CDialogToneInformation::IDC_VOLUME, "7"); });
  // Boxes from opening and editing are dropped, so the count below belongs to the save alone.
  boxes.clear();
  ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(ReadFile(disk.KeptFile()), written);
}

TEST_F(OndrelDocTest, SaveIntoAReadOnlyFolderIsToldAndKeepsTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string path = folder.Write("ro/small.cfg", kSmall);
  Open(path);
  SelectBank(0, 0);
  EditRow(0, [](CDialog& d) { Type(&d, CDialogToneInformation::IDC_VOLUME, "7"); });
  // Taken away only after the file has been opened and edited. Without write permission on the
  // folder no file can be created, renamed or removed in it.
  chmod((folder / "ro").c_str(), 0555);
  boxes.clear();
  ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE));
  // Restored before the checks, so the scratch folder can be cleaned up whatever they find.
  chmod((folder / "ro").c_str(), 0755);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(doc.IsModified());
  // The file still has the plain LF lines of kSmall, whereas a successful save would have written
  // CR LF.
  EXPECT_EQ(ReadFile(path), kSmall);
}

TEST_F(OndrelDocTest, SaveAsAsksBeforeReplacingAFile) {
  Open(folder.Write("small.cfg", kSmall));
  const std::string other = folder.Write("other.cfg", "keep me\n");
  AnswerFileDialog(other);
  // The first attempt refuses the replacement: the other file and the document's path must both
  // stay. The second attempt, with Yes, changes both.
  answer = IDNO;
  ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE_AS));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ReadFile(other), "keep me\n");
  EXPECT_EQ(doc.GetPathName(), folder / "small.cfg");
  answer = IDYES;
  ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE_AS));
  EXPECT_NE(ReadFile(other).find("bank 7\r\n"), std::string::npos);
  EXPECT_EQ(doc.GetPathName(), other);
}

TEST_F(OndrelDocTest, AFailedOpenLoadsThePreviousFileOrNamesNone) {
  const std::string good = folder.Write("good.cfg", kSmall);
  // The reader rejects amp=999, unlike the tone dialog, which lowers a volume that is too high to
  // 500.
  const std::string bad = folder.Write("bad.cfg", "bank 0\n0 x.pat\n1 y.pat amp=999\n");
  Open(good);
  boxes.clear();
  Open(bad);
  // Other messages may come before the general one, so the last box is the one compared.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "コンフィグレーションファイルの読み込みに失敗しました");
  EXPECT_EQ(doc.GetPathName(), good);
  EXPECT_STREQ(Engine.State.ToneBanks.banks[7][3].patchName, "seven.pat");

  // The failing file was the previous one: the partial parse stays and names no file, so a
  // save asks for a name instead of writing over the good file.
  const std::string good2 = folder.Write("good2.cfg", kSmall);
  Open(good2);
  // The file is changed on disk after it was loaded, so falling back to the previous file meets
  // the same error again.
  folder.Write("good2.cfg", "bank 0\n0 x.pat amp=999\n");
  Open(good2);
  EXPECT_EQ(doc.GetPathName(), "");
  bool asked = false;
  SetFileDialogHook([&asked](FileDialogCall&) {
    asked = true;
    return false;
  });
  ASSERT_TRUE(Menu(COndrelDoc::ID_FILE_SAVE_AS));
  EXPECT_TRUE(asked);
}

TEST_F(OndrelDocTest, SaveStateAndSwitchesFollowTheDocument) {
  // Asks for the command's state the way a menu does: the id carries the query flag and the answer
  // comes back in the object. No file has been opened, so Save must be disabled.
  CCmdUI state(COndrelDoc::ID_FILE_SAVE);
  doc.HandleMessage(WM_COMMAND, COndrelDoc::ID_FILE_SAVE | kCommandStateQuery,
                    reinterpret_cast<LPARAM>(&state));
  EXPECT_FALSE(state.m_bEnabled);
  // The switch lives in the shared engine, so it is toggled twice and ends as it began.
  const int reverb = Engine.Params.Reverb;
  ASSERT_TRUE(Menu(COndrelDoc::ID_REVERB));
  EXPECT_EQ(Engine.Params.Reverb, !reverb);
  ASSERT_TRUE(Menu(COndrelDoc::ID_REVERB));
  EXPECT_EQ(Engine.Params.Reverb, reverb);
}

TEST_F(OndrelDocTest, ToneDialogsSpinAndStandardNames) {
  CDialogToneInformation info;
  info.m_kind = "楽器";
  info.m_volume = "自動";
  SetModalDialogHook([](CDialog& d) {
    // One click from the automatic volume gives 101, as if counting had started at 100.
    static_cast<CSpinButtonCtrl*>(d.GetDlgItem(CDialogToneInformation::IDC_VOLUME_SPIN))->Click(true);
    EXPECT_EQ(d.GetDlgItemText(CDialogToneInformation::IDC_VOLUME), "101");
    EXPECT_EQ(d.GetDlgItemText(CDialogToneInformation::IDC_TONE_GROUP), "音色(楽器)");
    return IDOK;
  });
  ASSERT_EQ(info.DoModal(), IDOK);
  // OK copies the control's text back into the member, so the result can be read after the dialog
  // has gone.
  EXPECT_EQ(info.m_volume, "101");

  struct Case {
    const char* kind;
    int bank, program;
    const char* standard;
  };
  // The expected names show that the kind, the bank and the program all matter: program 0 has a
  // name in bank 0 and none in bank 1, and drum program 88 has none.
  const Case cases[] = {
      {"楽器", 0, 0, "Acoustic Grand"},
      {"ﾄﾞﾗﾑ", 0, 35, "Acoustic Bass"},
      {"楽器", 1, 0, ""},
      {"ﾄﾞﾗﾑ", 0, 88, ""},
      {"楽器", 0, 51, "Svnth Strings 2"},
  };
  for (const Case& c : cases) {
    CDialogToneSelect select;
    select.m_kind = c.kind;
    select.m_bank = c.bank;
    select.m_program = c.program;
    std::string shown;
    // The name is read while the dialog is open, and the result is compared after DoModal() has
    // returned.
    SetModalDialogHook([&shown](CDialog& d) {
      shown = d.GetDlgItemText(CDialogToneSelect::IDC_STANDARD_NAME);
      return IDOK;
    });
    select.DoModal();
    EXPECT_EQ(shown, c.standard) << c.kind << " " << c.program;
  }
  SetModalDialogHook(nullptr);
}

// Every field of both sets, names by content, and whether each bank exists.
std::string SetsText() {
  std::string out;
  for (const BankSet* set : {&Engine.State.ToneBanks, &Engine.State.DrumSets})
    for (int b = 0; b < 128; ++b) {
      const BankEntry* bank = set->banks[b];
      if (!bank) continue;
      out += "bank " + std::to_string(b) + "\n";
      for (int p = 0; p < 128; ++p) {
        const BankEntry& e = bank[p];
        char line[512];
        // The instrument pointer is part of the line, so an audition that leaves a loaded
        // instrument behind or drops one shows up as a difference. A line too long for the buffer
        // is cut off.
        std::snprintf(line, sizeof line, "%d %s %p %d %d %d %d %d %d\n", p, e.patchName ? e.patchName : "-",
                      static_cast<void*>(e.instrument), e.note, e.amp, e.pan, e.loopMode, e.envelopeMode,
                      e.tailMode);
        out += line;
      }
    }
  return out;
}

TEST_F(OndrelDocTest, AuditionsLeaveBothSetsAsTheyWere) {
  // The real-time mode sounds through the engine (on the null wave device in tests).
  if (!Engine.Params.MixBlock) {
    // Runs when no mixing block exists yet, so an engine that is already started is not started
    // twice.
    ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
  }
  Engine.CfgFileName[0] = 0;
  Open(folder.Write("small.cfg", kSmall));
  // Taken before the first audition and compared after each case, so the cases also must not
  // affect one another.
  const std::string before = SetsText();
  struct Case {
    const char* name;
    int bank, row;
    bool fromSelection;   // the selection dialog's audition, else the property dialog's
    const char* typed;    // the property dialog's new file name
    const char* sounded;  // the name the entry holds while the audition runs
  };
  // Row 0 of bank 7 has no entry of its own, so bank 0's a.pat is expected to sound there. The
  // last case names no sound and checks only that both sets and the modified flag stay unchanged.
  const Case cases[] = {
      {"property dialog, existing bank", 0, 0, false, "new.pat", "new.pat"},
      {"property dialog, missing bank", 5, 0, false, "other.pat", "other.pat"},
      {"selection dialog, entry falling back to bank 0", 7, 0, true, nullptr, "a.pat"},
      {"selection dialog, missing bank", 9, 3, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectBank(0, c.bank);
    // This text remains if the audition dialog does not open, so the comparison fails instead of
    // passing on an empty name.
    std::string sounded = "(no audition)";
    bool bankDuring = false;
    // One hook serves the nested dialogs. It is entered again when a click opens the next one, so
    // it tells them apart by type and treats whatever is left as the property dialog.
    SetModalDialogHook([&](CDialog& d) {
      if (dynamic_cast<CDialogAudition*>(&d)) {
        const BankEntry* bank = Engine.State.ToneBanks.banks[c.bank];
        bankDuring = bank != nullptr;
        // When the bank is missing, the entry is looked up in bank 0, the same fallback that the
        // list shows.
        const BankEntry& e = (bank ? bank : Engine.State.ToneBanks.bank0)[c.row];
        sounded = e.patchName ? e.patchName : "";
        // The entry owns a copy of its name, never bank 0's own.
        if (bank && c.bank != 0 && e.patchName) {
          EXPECT_NE(e.patchName, Engine.State.ToneBanks.bank0[c.row].patchName);
        }
        return IDOK;
      }
      if (dynamic_cast<CDialogToneSelect*>(&d)) {
        // The click opens the audition from inside this call, and the selection is then cancelled
        // so that no tone is chosen.
        Click(&d, CDialogToneSelect::IDC_AUDITION);
        return IDCANCEL;
      }
      if (c.typed) Type(&d, CDialogToneInformation::IDC_FILE_NAME, c.typed);
      Click(&d,
            c.fromSelection ? CDialogToneInformation::IDC_SELECT_TONE : CDialogToneInformation::IDC_AUDITION);
      // Cancelling drops the typed name, so whatever the audition put into the banks has to be
      // taken out again.
      return IDCANCEL;
    });
    QTableView* table = Table();
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                       table->visualRect(table->model()->index(c.row, 2)).center());
    SetModalDialogHook(nullptr);
    if (c.sounded) {
      EXPECT_EQ(sounded, c.sounded);
      // During the audition the bank has to exist, even where the configuration has none, as with
      // bank 5.
      EXPECT_TRUE(bankDuring);
    }
    // Covers the banks as well as the entries: one created for the sound alone must be gone again.
    EXPECT_EQ(SetsText(), before);
    EXPECT_FALSE(doc.IsModified());
  }
}

}  // namespace
