// Documents and views: the single-document template that makes document, frame and view,
// the save prompt's answers, a failed save, the recent-file list's items, and commands
// routed view first, then document, frame and application.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <fstream>
#include <sstream>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/app_driving.h"

namespace {

// Runs one application with one single-document template through opening, saving, recent files and
// command routing, with no person at the screen. The application lives as long as the program, and
// the document object is reused from one file to the next, so a test can start with a document
// left open by an earlier one. Each test gets newly written files and a message-box hook that
// records the call and returns the fixture's answer. Routing is observed through a shared setting
// that names the one class allowed to take the command.
constexpr UINT kTemplate = 300, kShared = 310, kViewOnly = 311;

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Who takes the shared command; the others pass it on.
enum class Taker { View, Document, Frame, Application };
// The template makes document, frame and view from their runtime classes, so tests reach them
// through these globals instead of constructor arguments.
Taker taker = Taker::View;
std::vector<Taker> handled;

// A false result leaves the caller to pass the message to its base class. A state query leaves a
// mark of 1 to 4 for View to Application, so the check value itself tells who answered; only a
// real command is added to the handled list.
bool Take(Taker who, WPARAM wParam, LPARAM lParam) {
  if (taker != who) return false;
  if (CCmdUI* ui = CommandStateQuery(wParam, lParam))
    ui->SetCheck(1 + int(who));
  else
    handled.push_back(who);
  return true;
}

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)

 public:
  // The bytes are stored without a length in front, so the file on disk equals the content
  // exactly. Loading therefore takes the size from the file, 10 for "first file", and must size
  // the string before reading into it.
  void Serialize(CArchive& archive) override {
    if (archive.IsStoring()) {
      archive.Write(content.data(), UINT(content.size()));
      return;
    }
    ++reads;
    content.assign(size_t(archive.GetFile()->GetLength()), '\0');
    archive.Read(content.data(), UINT(content.size()));
  }
  // The read counter is left alone, so it goes on counting across the files this object holds in
  // turn.
  void DeleteContents() override { content.clear(); }
  // CommandId also matches when the query flag is set in wParam, so one branch serves both the
  // command and its state query. Returning 1 marks the message as handled.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && CommandId(wParam) == kShared && Take(Taker::Document, wParam, lParam))
      return 1;
    return CDocument::HandleMessage(message, wParam, lParam);
  }
  std::string content;
  int reads = 0;
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)

 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(r, RGB(0, 0, 255));
  }
  // Counted so that a test can tell a document merely handed back from one whose view was
  // initialised again.
  void OnInitialUpdate() override {
    ++initialUpdates;
    CView::OnInitialUpdate();
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && CommandId(wParam) == kShared && Take(Taker::View, wParam, lParam)) return 1;
    return CView::HandleMessage(message, wParam, lParam);
  }
  int initialUpdates = 0;
};
IMPLEMENT_DYNCREATE(TestView, CView)

class TestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(TestFrame)

 public:
  // With another taker set, the command falls to CFrameWnd, which must carry it on to the other
  // classes.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && CommandId(wParam) == kShared && Take(Taker::Frame, wParam, lParam)) return 1;
    return CFrameWnd::HandleMessage(message, wParam, lParam);
  }
};
IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)

struct TestApp : CWinApp {
  TestApp() : CWinApp("DocTest") {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && CommandId(wParam) == kShared && Take(Taker::Application, wParam, lParam))
      return 1;
    return CWinApp::HandleMessage(message, wParam, lParam);
  }
};

TestApp& App() {
  static TestApp app;
  return app;
}

// The registration takes this table's address, so the table has to be static. Menu and string
// share the template's number, which is how the template finds both.
const ResourceTable& Resources() {
  static const ResourceTable table = [] {
    ResourceTable t;
    t.menus[kTemplate] = {{"&File", 0, {{"&Shared", kShared, {}}, {"Recent File", ID_FILE_MRU_FILE1, {}}}}};
    t.strings[kTemplate] = "DocTest\n\nDocTest\nTest files (*.tst)\n.tst";
    return t;
  }();
  return table;
}

// Takes the file-permission override away from this thread while it lives, so that a test
// run as root meets a read-only folder as every other user does.
class WithoutPermissionOverride {
 public:
  // Header pid 0 means the calling thread, and version 3 of the interface fills two data blocks.
  // Both capabilities lie in the first one. Only the effective set is reduced; the permitted set
  // stays, which is what lets the destructor raise them again.
  WithoutPermissionOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  // Must run on the thread that constructed the object. Nothing is restored if the reduction did
  // not take place.
  ~WithoutPermissionOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

class DocumentViewTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the template is added a single time. The argument vector is static
  // and stays valid as long as the application may refer to it.
  static void SetUpTestSuite() {
    static char name[] = "document_view_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterResources(&Resources());
    App().AddDocTemplate(new CSingleDocTemplate(kTemplate, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame),
                                                RUNTIME_CLASS(TestView)));
    App().m_pRecentFileList = std::make_unique<CRecentFileList>(0, "Recent File List", "File%d", 4, 30);
  }
  void SetUp() override {
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call);
      return answer;
    });
    first = folder.Write("first.tst", "first file");
    second = folder.Write("second.tst", "second file");
  }
  // The hook captures this fixture and must go before the fixture does. The document outlives the
  // test, and a modified flag left on it would raise a save prompt when the next test opens a
  // file.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    if (TestDoc* doc = Document()) doc->SetModifiedFlag(false);
  }
  // The casts hold because the suite adds one template, a CSingleDocTemplate making TestDoc. The
  // result is null while no document is open.
  static TestDoc* Document() {
    auto* docTemplate = static_cast<CSingleDocTemplate*>(App().GetFirstDocTemplate());
    return static_cast<TestDoc*>(docTemplate->GetDocument());
  }
  static CFrameWnd* Frame() { return dynamic_cast<CFrameWnd*>(AfxGetMainWnd()); }

  ScratchFolder folder;
  std::string first, second;
  std::vector<MessageBoxCall> boxes;
  int answer = IDNO;
};

TEST_F(DocumentViewTest, TemplateBuildsFrameAndViewAndGivesTheOpenDocumentBackForItsOwnPath) {
  ASSERT_TRUE(App().OpenDocumentFile(first.c_str()));
  TestDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->content, "first file");
  EXPECT_EQ(doc->GetPathName(), first);
  ASSERT_NE(Frame(), nullptr);
  EXPECT_EQ(Frame()->GetWindowText(), "first.tst - DocTest");
  auto* view = dynamic_cast<TestView*>(Frame()->GetActiveView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetDocument(), doc);
  EXPECT_EQ(view->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
  const int updates = view->initialUpdates;
  EXPECT_GE(updates, 1);

  // Modified, and opened again by its own path (also spelt differently): the same document,
  // not read again, not asked about.
  doc->SetModifiedFlag(true);
  const int reads = doc->reads;
  // The extra "/./" names the same file with different text, so comparing the path strings alone
  // would not find the open document.
  const std::string other = folder.path() + "/./first.tst";
  auto* docTemplate = App().GetFirstDocTemplate();
  EXPECT_EQ(docTemplate->OpenDocumentFile(first.c_str()), doc);
  EXPECT_EQ(docTemplate->OpenDocumentFile(other.c_str()), doc);
  EXPECT_EQ(doc->reads, reads);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(view->initialUpdates, updates);
}

TEST_F(DocumentViewTest, SavePromptAnswersDecideWhetherAnotherFileOpens) {
  struct Case {
    int answer;
    bool opens;
    std::string firstFileAfter;
  } cases[] = {
      {IDYES, true, "edited"},
      {IDNO, true, "first file"},
      {IDCANCEL, false, "first file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The yes case leaves "edited" on disk, so the old text has to be written again before the
    // next answer is tried.
    folder.Write("first.tst", "first file");
    ASSERT_TRUE(App().OpenDocumentFile(first.c_str()));
    TestDoc* doc = Document();
    doc->content = "edited";
    doc->SetModifiedFlag(true);
    boxes.clear();
    answer = c.answer;
    EXPECT_EQ(App().OpenDocumentFile(second.c_str()), c.opens);
    ASSERT_EQ(boxes.size(), 1u);
    // The low four bits of the type hold the button set; the bits above them carry the icon and
    // other options.
    EXPECT_EQ(boxes[0].type & 0xF, MB_YESNOCANCEL);
    EXPECT_NE(boxes[0].text.find("first.tst"), std::string::npos);
    EXPECT_EQ(ReadFile(first), c.firstFileAfter);
    // The same document pointer is still used here because the template reuses its document for
    // the second file. After a cancel it keeps path, text and flag.
    EXPECT_EQ(doc->GetPathName(), c.opens ? second : first);
    EXPECT_EQ(doc->content, c.opens ? "second file" : "edited");
    EXPECT_EQ(doc->IsModified(), !c.opens);
    // Back to the first file for the next case, unmodified.
    doc->SetModifiedFlag(false);
    ASSERT_TRUE(App().OpenDocumentFile(first.c_str()));
  }
}

TEST_F(DocumentViewTest, SaveIntoReadOnlyFolderReportsAndKeepsFlagAndOldFile) {
  const std::string locked = folder.MakeFolder("locked");
  const std::string path = folder.Write("locked/doc.tst", "old contents");
  ASSERT_TRUE(App().OpenDocumentFile(path.c_str()));
  TestDoc* doc = Document();
  doc->content = "new contents";
  doc->SetModifiedFlag(true);
  // Mode 0555 forbids new entries in the folder but not writing into the existing file, so the
  // expected failure rests on the save needing to create a file there.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  BOOL saved;
  {
    // The scope ends right after the save, so the capabilities are back before the clean-up and
    // the checks.
    WithoutPermissionOverride asUser;
    saved = doc->DoFileSave();
  }
  // Made writable before any expectation can end the test, so the folder can be removed
  // afterwards.
  chmod(locked.c_str(), 0755);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(ReadFile(path), "old contents");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(path), std::string::npos);
  EXPECT_NE(boxes[0].text.find(std::strerror(EACCES)), std::string::npos);
  // Nothing half-written is left beside it.
  EXPECT_EQ(ReadFile(path), "old contents");
  // ls -A also lists hidden names, so a temporary file starting with a dot would raise the count
  // above 1, which is doc.tst itself.
  EXPECT_EQ(system(("test $(ls -A '" + locked + "' | wc -l) -eq 1").c_str()), 0);

  // The same save once the folder is writable again succeeds and clears the flag.
  EXPECT_TRUE(doc->DoFileSave());
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(ReadFile(path), "new contents");
}

TEST_F(DocumentViewTest, RecentFileItemOfTheMenuOpensItsFile) {
  ASSERT_TRUE(App().OpenDocumentFile(first.c_str()));
  // Put in the list without being opened, so the menu item has to do the opening.
  App().AddToRecentFileList(second.c_str());
  QMenuBar* bar = Frame()->GetWidget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QMenu* file = bar->actions().at(0)->menu();
  ASSERT_NE(file, nullptr);
  // The menu is never shown here, so the signal that has its recent items filled in is sent by
  // hand.
  emit file->aboutToShow();
  QAction* item = nullptr;
  for (QAction* a : file->actions())
    if (a->property("velmoRecent").toBool() && a->text().contains("second.tst")) item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_EQ(Document()->GetPathName(), second);
  EXPECT_EQ(Document()->content, "second file");
  EXPECT_EQ(Frame()->GetWindowText(), "second.tst - DocTest");
}

TEST_F(DocumentViewTest, CommandsGoToTheViewFirstThenDocumentFrameAndApplication) {
  ASSERT_TRUE(App().OpenDocumentFile(first.c_str()));
  QMenuBar* bar = Frame()->GetWidget()->findChild<QMenuBar*>();
  QMenu* file = bar->actions().at(0)->menu();
  QAction* item = MenuItemIn(file, kShared);
  ASSERT_NE(item, nullptr);
  for (Taker who : {Taker::View, Taker::Document, Taker::Frame, Taker::Application}) {
    SCOPED_TRACE(int(who));
    taker = who;
    handled.clear();
    item->trigger();
    // Comparing the whole list shows both who took the command and that it ran once.
    EXPECT_EQ(handled, std::vector<Taker>{who});
    // The state is asked along the same way before the menu opens.
    item->setChecked(false);
    emit file->aboutToShow();
    CCmdUI ui(kShared);
    // The flag in wParam makes this a question and lParam carries the object to fill in. With
    // Frame as taker the check becomes 3, and the menu item shows a nonzero value as checked.
    Frame()->SendMessage(WM_COMMAND, WPARAM(kShared) | kCommandStateQuery, reinterpret_cast<LPARAM>(&ui));
    EXPECT_EQ(ui.m_nCheck, 1 + int(who));
    EXPECT_TRUE(item->isChecked());
  }
  taker = Taker::View;
}

}  // namespace
