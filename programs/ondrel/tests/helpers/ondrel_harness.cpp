/*
 * Starts and closes the one application object for a test and drives its window with real clicks
 * and menu commands. Start() and Finish() share one flag that tells whether a program is running,
 * and the destructor uses it to close what a test left open. The ini helpers work on a file in the
 * scratch folder, so settings must be written before Start() to count at start-up. The click and
 * label helpers reach through the main frame without a null check, so they need a successful
 * Start() first.
 */
#include "programs/ondrel/tests/helpers/ondrel_harness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include "engine/core/synth_engine.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"
#include "programs/ondrel/CTreeBankView.h"

OndrelHarness::OndrelHarness() {
  // Static storage keeps the argument strings valid after the constructor returns.
  static char name[] = "ondrel_test";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
}

OndrelHarness::~OndrelHarness() {
  // A failed ASSERT leaves a test before its Finish(). The program is then closed here, with No as
  // the answer to any question about saving.
  if (!finished_) {
    SetMessageBoxHook([](const MessageBoxCall&) { return int(IDNO); });
    Finish();
  }
}

void OndrelHarness::SetIni(const char* section, const char* key, const char* value) const {
  WritePrivateProfileStringA(section, key, value, IniPath().c_str());
}

std::string OndrelHarness::Ini(const char* section, const char* key, const char* missing) const {
  char buffer[4096];
  GetPrivateProfileStringA(section, key, missing, buffer, sizeof buffer, IniPath().c_str());
  return buffer;
}

bool OndrelHarness::Start(const std::vector<std::string>& args) {
  finished_ = !StartProgram(theApp, folder_ / "Ondrel", args);
  return !finished_;
}

bool OndrelHarness::Finish() {
  if (!finished_) finished_ = CloseProgram(theApp);
  return finished_;
}

COndrelDoc* OndrelHarness::Doc() const {
  return Frame() ? dynamic_cast<COndrelDoc*>(Frame()->GetActiveDocument()) : nullptr;
}

void OndrelHarness::Command(UINT id) const {
  ChooseCommand(Frame() ? Frame()->GetWidget() : nullptr, FrameHandle(), id);
}

void OndrelHarness::ClickTab(int index) const {
  QTabBar* bar = Frame()->m_wndTabView.TabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  PumpFor(10);
}

void OndrelHarness::ClickBank(int kind, int number) const {
  CTreeCtrl& tree = Frame()->BankTree()->GetTreeCtrl();
  HTREEITEM root = tree.GetRootItem();
  // The tree has two roots side by side, tone banks first and drum sets second.
  if (kind == 1) root = tree.GetNextSiblingItem(root);
  tree.Expand(root, TVE_EXPAND);
  HTREEITEM item = tree.GetChildItem(root);
  for (int i = 0; i < number; ++i) item = tree.GetNextSiblingItem(item);
  auto* widget = qobject_cast<QTreeWidget*>(tree.GetWidget());
  QTreeWidgetItem* q = tree.ItemOf(item);
  // A row outside the viewport can't be hit by a click, so it is scrolled into view before its
  // rectangle is taken.
  widget->scrollToItem(q);
  PumpFor(10);
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, widget->visualItemRect(q).center());
  PumpFor(10);
}

std::vector<std::string> OndrelHarness::BankLabels(int kind) const {
  CTreeCtrl& tree = Frame()->BankTree()->GetTreeCtrl();
  HTREEITEM root = tree.GetRootItem();
  if (kind == 1) root = tree.GetNextSiblingItem(root);
  std::vector<std::string> labels;
  for (HTREEITEM item = tree.GetChildItem(root); item; item = tree.GetNextSiblingItem(item))
    labels.push_back(tree.GetItemText(item));
  return labels;
}

bool OndrelHarness::PumpUntil(const std::function<bool()>& condition, int milliseconds) {
  return ::PumpUntil(condition, milliseconds);
}

void OndrelHarness::PumpFor(int milliseconds) {
  // The condition stays false, so the whole time is spent handling messages.
  PumpUntil([] { return false; }, milliseconds);
}

void ExpectMatchesReference(const QImage& picture, const std::string& name, const char* testName) {
  EXPECT_TRUE(MatchesReference(picture, "programs/ondrel/tests/" + name + ".png", kPictureTolerance, testName));
}
