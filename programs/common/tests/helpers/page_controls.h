// Driving the controls of a dialog or property page as the user does: clicking a button,
// choosing from a drop-down list, typing into an edit or combo box, showing another page.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include "platform/ui/ui.h"

inline void Click(CWnd* dialog, UINT id) {
  CWnd* item = dialog->GetDlgItem(id);
  ASSERT_NE(item, nullptr) << id;
  static_cast<QAbstractButton*>(item->GetWidget())->click();
}
inline bool Checked(CWnd* dialog, UINT id) {
  return static_cast<QAbstractButton*>(dialog->GetDlgItem(id)->GetWidget())->isChecked();
}
inline QComboBox* Combo(CWnd* page, UINT id) {
  return static_cast<QComboBox*>(page->GetDlgItem(id)->GetWidget());
}
// Chooses the item as the user does from the drop-down list.
inline void Choose(CWnd* page, UINT id, const char* text) {
  QComboBox* c = Combo(page, id);
  const int i = c->findText(QString::fromUtf8(text));
  ASSERT_GE(i, 0) << text;
  c->setCurrentIndex(i);
  emit c->activated(i);
}
inline void Type(CWnd* page, UINT id, const char* text) {
  QWidget* w = page->GetDlgItem(id)->GetWidget();
  QLineEdit* edit = qobject_cast<QLineEdit*>(w);
  if (auto* c = qobject_cast<QComboBox*>(w)) edit = c->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  edit->del();
  QTest::keyClicks(edit, QString::fromUtf8(text));
}
inline CPropertyPageZem* ShowPage(CPropertySheet& sheet, int index) {
  sheet.TabBar()->setCurrentIndex(index);
  return sheet.GetActivePage();
}
