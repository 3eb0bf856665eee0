/*
 * Answers the docking code's size questions and keeps the row count and selection.
 */
#include "player/CPlayListBar.h"

BOOL CPlayListBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return false;
  m_sizeFloating = m_sizeDefault;
  return true;
}

LRESULT CPlayListBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return CDialogBar::HandleMessage(message, wParam, lParam);
}

CSize CPlayListBar::CalcDynamicLayout(int, DWORD mode) {
  if (IsFloating()) return m_sizeFloating;
  // 32767 asks for all the length there is; only the other dimension stays at the template's size.
  if (mode & LM_HORZ) return CSize(32767, m_sizeDefault.cy);
  return CSize(m_sizeDefault.cx, 32767);
}

void CPlayListBar::SetItemCount(int count) {
  itemCount_ = count > 0 ? count : 0;
  // Every new count drops the selection, so SelectRow has to follow SetItemCount.
  selectedRow_ = -1;
}

void CPlayListBar::SelectRow(int row) {
  if (itemCount_ > 0 && row >= 0) selectedRow_ = row;
}
