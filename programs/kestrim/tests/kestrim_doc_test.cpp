// Kestrim's document on the framework: opening and saving through the framework's files,
// the command states, the undo command, the conversion's save prompt and the clipboard.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "platform/ui/ui.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/tests/helpers/full_disk.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using S = PatchSampleHeader;

// Gives the framework's document the in-memory panes, view and tree, so its file and command code
// runs without windows and a test can read what it wrote to them.
class Doc : public CKestrimDoc {
 public:
  Doc() { AttachWindows(&header, &info, &view, &tree); }
  std::vector<uint8_t> Bytes() const { return BytesOf(Image()); }
  const uint8_t* Record(uint32_t i) const { return RecordOf(Image(), i); }
  std::vector<int16_t> Values16(uint32_t i) const { return Values16Of(Image(), i); }
  MemoryPane header, info;
  MemoryWaveView view;
  MemoryTree tree;
};

// Each test starts from the same patch, a 16-bit sample followed by an 8-bit one, held in bytes
// and written to path. Message boxes are collected in boxes and types and get the reply in answer,
// which a test may change between steps.
class KestrimDocTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "kestrim_doc_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      types.push_back(call.type);
      return answer;
    });
    TestPatch patch;
    patch.samples = {Sample16({10, 20, 30, 40, 50}), Sample8({1, 2, 3})};
    bytes = PatchBytes(patch);
    path = folder.Write("tone.pat", std::string(bytes.begin(), bytes.end()));
  }
  void TearDown() override {
    // The hooks capture the fixture or a test's locals, so they must not outlive the test.
    SetMessageBoxHook(nullptr);
    SetFileDialogHook(nullptr);
  }
  // The state the command's menu item would show.
  CCmdUI State(UINT id) {
    // The query flag on the id makes the message ask for the command's state instead of running
    // it; the handler fills in the object that lParam points to.
    CCmdUI state(id);
    doc.HandleMessage(WM_COMMAND, id | kCommandStateQuery, reinterpret_cast<LPARAM>(&state));
    return state;
  }
  void Command(UINT id) { doc.HandleMessage(WM_COMMAND, id, 0); }

  ScratchFolder folder;
  std::vector<uint8_t> bytes;
  std::string path;
  Doc doc;
  std::vector<std::string> boxes;
  std::vector<UINT> types;
  int answer = IDOK;
};

TEST_F(KestrimDocTest, OpensPatchesAndKeepsEverythingForFilesThatDoNotLoad) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_EQ(doc.Bytes(), bytes);
  EXPECT_TRUE(boxes.empty());
  // A set flag and a stored undo give the failed opens below something they could lose.
  doc.MarkModified(true);
  doc.SaveUndo();

  const std::string empty = folder.Write("empty.pat", "");
  // Opening a FIFO for reading normally blocks until a writer comes, so this file also shows that
  // the open does not hang.
  const std::string fifo = folder / "fifo.pat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& other : {empty, fifo, folder / "missing.pat"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(doc.OnOpenDocument(other.c_str()));
    EXPECT_EQ(doc.GetPathName(), path) << "no save may write this patch over the other file";
    EXPECT_EQ(doc.Bytes(), bytes);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.HasUndo());
  }
  // Checks the kind of each box shown, however many there were.
  for (UINT type : types) EXPECT_EQ(type, MB_ICONWARNING);

  // Not a patch: no image, and nothing a save could write.
  const std::string text = folder.Write("text.pat", std::string(300, 'x'));
  // The open succeeds although the text is no patch: it replaces the earlier image with none and
  // drops the undo.
  EXPECT_TRUE(doc.OnOpenDocument(text.c_str()));
  EXPECT_EQ(doc.Image().bytes, nullptr);
  EXPECT_FALSE(doc.HasUndo());
  EXPECT_FALSE(State(CKestrimDoc::ID_FILE_SAVE_AS).m_bEnabled);
  // Sets the flag so that the disabled Save can only come from the missing image, not from an
  // unmodified document.
  doc.MarkModified(true);
  EXPECT_FALSE(State(CKestrimDoc::ID_FILE_SAVE).m_bEnabled);
  EXPECT_FALSE(doc.OnSaveDocument(text.c_str()));
  EXPECT_EQ(ReadWholeFile(text), std::string(300, 'x'));
}

TEST_F(KestrimDocTest, SavesWholeAndAFailedSaveKeepsTheFileAndTheFlag) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  doc.DeleteRange(0, 1, 1);
  ASSERT_TRUE(doc.IsModified());
  const std::vector<uint8_t> edited = doc.Bytes();
  // The limit makes the write fail, which needs a patch longer than 300 bytes. The file must then
  // still hold its old bytes, and the flag must still call for a save.
  WithFileSizeLimit(300, [&] { doc.OnFileSave(); });
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_FALSE(boxes.empty()) << "the framework says why";
  doc.OnFileSave();
  EXPECT_EQ(ReadBytes(path), edited);
  EXPECT_FALSE(doc.IsModified());

  FullDisk full("the old patch");
  if (!full.mounted()) GTEST_SKIP() << "no right to mount a file system here";
  // Only the path changes, nothing is opened, so the save tries to put the patch in memory over
  // the kept file. The flag is set again because the save above cleared it.
  doc.SetPathName(full.KeptFile().c_str(), false);
  doc.MarkModified(true);
  doc.OnFileSave();
  EXPECT_EQ(ReadWholeFile(full.KeptFile()), "the old patch");
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(KestrimDocTest, SaveAsAsksForANameAndKeepsTheOldOneOnCancel) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  const std::string chosen = folder / "copy.pat";
  bool cancel = true;
  FileDialogCall seen{};
  SetFileDialogHook([&](FileDialogCall& call) {
    // Copied before a name is chosen, so seen holds what the document asked for.
    seen = call;
    if (cancel) return false;
    call.chosen = {chosen};
    return true;
  });
  Command(CKestrimDoc::ID_FILE_SAVE_AS);
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(seen.fileName, "*.pat");
  EXPECT_EQ(seen.filter, "音色 ﾌｧｲﾙ (*.pat)|*.pat|すべてのﾌｧｲﾙ (*.*)|*.*||");
  cancel = false;
  Command(CKestrimDoc::ID_FILE_SAVE_AS);
  EXPECT_EQ(doc.GetPathName(), chosen);
  EXPECT_EQ(ReadBytes(chosen), bytes);
}

TEST_F(KestrimDocTest, CommandStates) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_FALSE(State(CKestrimDoc::ID_EDIT_UNDO).m_bEnabled);
  EXPECT_FALSE(State(CKestrimDoc::ID_FILE_SAVE).m_bEnabled) << "not modified";
  EXPECT_TRUE(State(CKestrimDoc::ID_FILE_SAVE_AS).m_bEnabled);
  EXPECT_EQ(State(CKestrimDoc::ID_RATE_44100).m_nCheck, 1);
  // The rates exclude each other, so choosing one must also take the check mark off the other.
  Command(CKestrimDoc::ID_RATE_192000);
  EXPECT_EQ(State(CKestrimDoc::ID_RATE_44100).m_nCheck, 0);
  EXPECT_EQ(State(CKestrimDoc::ID_RATE_192000).m_nCheck, 1);
  Command(CKestrimDoc::ID_OVERSAMPLING);
  EXPECT_EQ(State(CKestrimDoc::ID_OVERSAMPLING).m_nCheck, 1);
  EXPECT_EQ(State(CKestrimDoc::ID_FINE_INTERPOLATION).m_nCheck, 0);
  EXPECT_TRUE(State(CKestrimDoc::ID_ENVELOPE_DISPLAY).m_bEnabled);
  Command(CKestrimDoc::ID_LOOP_DISPLAY);
  EXPECT_EQ(State(CKestrimDoc::ID_LOOP_DISPLAY).m_nCheck, 1);
  EXPECT_FALSE(State(CKestrimDoc::ID_ENVELOPE_DISPLAY).m_bEnabled) << "the loop display is on";
  Command(CKestrimDoc::ID_TONE_PREVIEW);
  EXPECT_EQ(State(CKestrimDoc::ID_TONE_PREVIEW).m_nCheck, 1);
  Command(CKestrimDoc::ID_TONE_PREVIEW);
  EXPECT_EQ(State(CKestrimDoc::ID_TONE_PREVIEW).m_nCheck, 0);
  Command(CKestrimDoc::ID_CONVERT);
  EXPECT_EQ(doc.tree.conversions, 1);
}

TEST_F(KestrimDocTest, UndoCommandRestoresMarksAndLogs) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  // The tree merely stores this address as its current item. Calling TextOf, PathOf, FirstChild or
  // Expand on it would read an int as a Node.
  int item = 0;
  doc.tree.item = &item;
  doc.SaveUndo();
  doc.DeleteSample(1);
  // Saving clears the flag, so the flag seen after the undo must have been set by the undo itself.
  doc.OnFileSave();
  ASSERT_FALSE(doc.IsModified());
  EXPECT_TRUE(State(CKestrimDoc::ID_EDIT_UNDO).m_bEnabled);
  Command(CKestrimDoc::ID_EDIT_UNDO);
  EXPECT_EQ(doc.Bytes(), bytes);
  EXPECT_TRUE(doc.IsModified()) << "closing would lose the undone state";
  EXPECT_EQ(doc.tree.relists, 1);
  EXPECT_NE(doc.header.text_.find("===== 元に戻す"), std::string::npos);
}

TEST_F(KestrimDocTest, SaveIfModifiedAsksOnlyAModifiedPatch) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_TRUE(doc.SaveIfModified());
  EXPECT_TRUE(boxes.empty()) << "nothing to ask";
  doc.MarkModified(true);
  // Cancel returns false and leaves the flag set, so the caller must not go on. No returns true
  // and clears the flag without writing, which the comparison with the file at the end confirms.
  answer = IDCANCEL;
  EXPECT_FALSE(doc.SaveIfModified());
  EXPECT_TRUE(doc.IsModified());
  answer = IDNO;
  EXPECT_TRUE(doc.SaveIfModified());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(ReadBytes(path), bytes);
}

TEST_F(KestrimDocTest, ConversionSavePromptKeepsTheFlagOnCancel) {
  // The flag ends up clear after both No and Yes, so only the file's bytes tell the two apart.
  struct Case {
    int answer;
    ConversionResult result;
    bool modified;
    bool saved;
  } cases[] = {{IDCANCEL, ConversionResult::Cancelled, true, false},
               {IDNO, ConversionResult::Converted, false, false},
               {IDYES, ConversionResult::Converted, false, true}};
  for (const Case& c : cases) {
    Doc d;
    d.SetPathName(path.c_str(), false);
    ASSERT_TRUE(d.OnOpenDocument(path.c_str()));
    // The second sample is 8-bit, so the conversion has something to change and the saved file
    // differs from bytes.
    d.options.Make16Bit = 1;
    d.options.SaveAfterConvert = 1;
    answer = c.answer;
    EXPECT_EQ(d.Convert(), c.result);
    EXPECT_EQ(d.IsModified(), c.modified);
    EXPECT_EQ(ReadBytes(path) == bytes, !c.saved);
    // Puts the starting patch back after a case that saved, so the cases do not depend on their
    // order.
    folder.Write("tone.pat", std::string(bytes.begin(), bytes.end()));
  }
}

TEST_F(KestrimDocTest, ClipboardRoundTrip) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  // Both ends are included: values 1 to 3 of 10, 20, 30, 40, 50 are 20, 30, 40. The paste appends
  // them as sample 2, so the 8-bit sample keeps index 1.
  ASSERT_EQ(doc.CopyRangeToClipboard(0, 1, 3), 1);
  ASSERT_EQ(doc.PasteAsNewSamples(), 1);
  ASSERT_EQ(doc.Image().SampleCount(), 3u);
  EXPECT_EQ(doc.Values16(2), (std::vector<int16_t>{20, 30, 40}));
  EXPECT_EQ(S::waveName.Get(doc.Record(2)), "");
  ASSERT_EQ(doc.CopySampleToClipboard(1), 1);
  EXPECT_EQ(doc.PasteInsert(0, 0), 3u);
  // The 8-bit signed sample went out as unsigned WAVE bytes and came into a 16-bit one.
  const std::vector<int16_t> values = doc.Values16(0);
  // The signed value 1 becomes 129 as an unsigned byte, and (129 - 128) * 256 gives 256; likewise
  // 2 gives 512 and 3 gives 768. The old first value, 10, follows the three inserted ones.
  EXPECT_EQ(std::vector<int16_t>(values.begin(), values.begin() + 4),
            (std::vector<int16_t>{256, 512, 768, 10}));
  EXPECT_EQ(LayoutFault(doc.Image()), "");
}

}  // namespace

namespace {

TEST_F(KestrimDocTest, TemporaryPatchLeavesTheDocumentAsItWasAndAFailureShowsOneBox) {
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  // Runtime folders of the test's own, so nothing depends on the machine's.
  const char* old = getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the text getenv returned; afterwards old only tells
  // whether the variable was set.
  const std::string saved = old ? old : "";
  const std::string own = folder / "run";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  // Runs with the flag clear and set, since writing the temporary file must neither clear nor set
  // it.
  for (bool modified : {false, true}) {
    SCOPED_TRACE(modified);
    doc.SetModifiedFlag(modified);
    TemporaryPatch patch;
    ASSERT_TRUE(doc.SaveTempPatch(patch));
    EXPECT_EQ(ReadBytes(patch.Path()), doc.Bytes());
    EXPECT_EQ(doc.IsModified(), modified);
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_TRUE(boxes.empty());
    const std::string written = patch.Path();
    patch.Remove();
    EXPECT_NE(access(written.c_str(), F_OK), 0);
  }
  // A runtime folder open to others is refused: one box, ours, and no file.
  const std::string shared = folder / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((shared + "/velmo").c_str(), 0777), 0);
  // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022, so chmod sets the open
  // mode for certain.
  chmod((shared + "/velmo").c_str(), 0777);
  setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  TemporaryPatch patch;
  EXPECT_FALSE(doc.SaveTempPatch(patch));
  // Restored before the ASSERT below, which would leave the test at once on failure.
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(boxes.size(), 1u);
  // rfind from position 0 finds only a match at the very start, so this checks the opening text
  // and leaves whatever follows the line break open.
  EXPECT_EQ(boxes[0].rfind("テンポラリファイルの作成に失敗しました。発音は使用できません。\n", 0), 0u);
  EXPECT_TRUE(patch.Path().empty());
}

}  // namespace
