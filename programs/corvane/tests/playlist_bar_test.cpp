// The play-list bar in the running player: rows read from the files' headers only as they
// are shown, at most five per cache hint, in the list's formats; a row the user clicks
// becomes the current entry (and plays from its start while playing), a row the program
// selects restarts nothing.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

class PlayListBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Repeat", "0");
    harness.SetIni("Movement", "Random", "0");
    harness.SetIni("Dialog Size", "DialogPlayListShow", "1");
  }
  CPlayListBar& Bar() { return harness.Frame()->m_wndPlayListBar; }
  QTableView* View() { return static_cast<QTableView*>(Bar().List()->GetWidget()); }
  // A click on the row as the user makes it.
  void ClickRow(int row) {
    QTableView* view = View();
    view->scrollTo(view->model()->index(row, 0));
    const QRect r = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  }
  CorvaneHarness harness;
};

TEST_F(PlayListBarTest, ThousandEntriesReadOnlyShownRowsInTheListFormats) {
  const std::string titled = harness.WriteSong("titled.mid", 61.5, "Song One");
  const std::string untitled = harness.WriteSong("plain.song.mid", 2);
  const std::string bare = harness.folder().Write("noext", SongBytes(1));
  const std::string junk = harness.folder().Write("junk.bin", std::string(10001, 'x'));
  const std::string empty = harness.folder().Write("empty.mid", "");
  std::vector<std::string> args = {titled, untitled, bare, junk, empty};
  while (args.size() < 1000) args.push_back(untitled);
  ASSERT_TRUE(harness.Start(args));
  ASSERT_EQ(Bar().ItemCount(), 1000);
  CorvaneHarness::PumpFor(200);
  const int shownReads = Bar().HeaderReads();
  EXPECT_GT(shownReads, 0) << "the visible rows are read";
  EXPECT_LE(shownReads, Bar().List()->GetCountPerPage() + 2) << "only the visible rows are read";

  // A hint far down the list reads at most five files.
  NMLVCACHEHINT hint;
  hint.iFrom = 500;
  hint.iTo = 540;
  SendNotify(Bar().List(), LVN_ODCACHEHINT, &hint.hdr);
  EXPECT_EQ(Bar().HeaderReads() - shownReads, 5);
  SendNotify(Bar().List(), LVN_ODCACHEHINT, &hint.hdr);
  EXPECT_EQ(Bar().HeaderReads() - shownReads, 5) << "a row is read once until the list changes";

  struct Row {
    int row;
    const char *number, *title, *time, *size;
  } rows[] = {{0, "0001", "Song One", "01:02", "1KB"}, {1, "0002", " - plain.song", "00:02", "1KB"},
              {2, "0003", " - noext", "00:01", "1KB"}, {3, "0004", " - junk", "00:00", "0KB"},
              {4, "0005", " - empty", "00:00", "0KB"}, {999, "1000", " - plain.song", "00:02", "1KB"}};
  CListCtrl& list = *Bar().List();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(list.GetItemText(r.row, 0), r.number);
    EXPECT_EQ(list.GetItemText(r.row, 1), r.title);
    EXPECT_EQ(list.GetItemText(r.row, 2), r.time);
    EXPECT_EQ(list.GetItemText(r.row, 3), r.size);
    EXPECT_EQ(list.GetItemText(r.row, 4), args[size_t(r.row)]);
  }
  // Rows that cannot be read say so by their time and size alone: no box, nothing in the title.
  CorvaneHarness::PumpFor(50);
  EXPECT_TRUE(harness.boxes.empty()) << harness.boxes.front().text;
  EXPECT_EQ(harness.Frame()->GetWindowText().find("MIDI ファイルではありません"), std::string::npos);
  const QHeaderView* header = View()->horizontalHeader();
  EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "タイトル");
  EXPECT_EQ(list.GetColumnWidth(4), 512);
}

TEST_F(PlayListBarTest, CachedRowsKeepTheirPathWhenTheListChanges) {
  const std::string first = harness.WriteSong("first.mid", 1, "First");
  ASSERT_TRUE(harness.Start({first}));
  EXPECT_EQ(Bar().List()->GetItemText(0, 4), first);
  // The list's strings are freed and replaced before the bar hears of it.
  Engine.PlayList.Clear();
  Engine.PlayList.Reset(1);
  Engine.PlayList.list.SetAt(0, std::string(300, 'z').c_str());
  EXPECT_EQ(Bar().List()->GetItemText(0, 4), first);
  EXPECT_EQ(Bar().List()->GetItemText(0, 1), "First");
}

TEST_F(PlayListBarTest, ClickChoosesTheRowAndRestartsOnlyWhilePlaying) {
  const std::string a = harness.WriteSong("a.mid", 60), b = harness.WriteSong("b.mid", 60),
                    c = harness.WriteSong("c.mid", 60);
  ASSERT_TRUE(harness.Start({a, b, c}));
  CorvaneHarness::PumpFor(100);

  // Idle: the click only moves the current entry.
  ClickRow(1);
  EXPECT_EQ(Engine.PlayList.current.load(), 1);
  EXPECT_EQ(Bar().SelectedRow(), 1);
  EXPECT_FALSE(Playing());

  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 1; }));
  // The frame's timer selecting the player's row restarts nothing.
  const ThreadHandle player = Engine.PlayerThread.load();
  Bar().SelectRow(1);
  EXPECT_EQ(Engine.PlayerThread.load(), player);
  // Clicking the selected row again does nothing either.
  ClickRow(1);
  EXPECT_EQ(Engine.PlayerThread.load(), player);

  // A new player plays the chosen row from its start (the old player's handle may be
  // reused for the new one, so the position tells the restart).
  ASSERT_GE(Engine.PositionSeconds.load(), 1);
  ClickRow(2);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Engine.PlayList.current.load(), 2);
  EXPECT_LE(Engine.PositionSeconds.load(), 1) << "the chosen row plays from its start";
  harness.Command(ID_STOP);
}

TEST_F(PlayListBarTest, PictureOfTheBar) {
  std::vector<std::string> args;
  for (int i = 0; i < 8; ++i) args.push_back(harness.WriteSong("song" + std::to_string(i) + ".mid", 3 + i));
  ASSERT_TRUE(harness.Start(args));
  Bar().SelectRow(2);
  CorvaneHarness::PumpFor(200);
  // The path column shows the scratch folder's name, which differs every run.
  View()->setColumnHidden(4, true);
  CorvaneHarness::PumpFor(50);
  ExpectMatchesReference(Bar().GetWidget()->grab().toImage(), "corvane_playlist_bar",
                         "corvane_playlist_bar_test");
}

}  // namespace
