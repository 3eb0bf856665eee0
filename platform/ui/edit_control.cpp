// Edit controls: selection, caret and replacing the selection, for one-line and multi-line
// edits. Positions are byte offsets into the text as the programs read it (CR LF line
// breaks), so a position from EM_GETSEL indexes the string from GetWindowText.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "platform/ui/ui_internal.h"

namespace {

// The program's byte position of a Qt character position, and back.
int BytesBefore(const QString& text, int position, bool crlf) {
  // Qt positions count UTF-16 units, so the text before the position is measured again as UTF-8,
  // with one byte more for the CR of each line break. In "あ\nb", position 2 gives 3 + 1 + 1 = 5.
  const QString head = text.left(position);
  int bytes = int(head.toUtf8().size());
  if (crlf) bytes += int(head.count('\n'));
  return bytes;
}

// A negative offset means the end of the text, and so does one past it. An offset inside a break
// gives the position before the break. In "あb", byte 3 gives position 1, while byte 2 falls within
// the first character and gives 0.
int PositionOfBytes(const QString& text, int bytes, bool crlf) {
  if (bytes < 0) return int(text.size());
  int at = 0;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    int width = c == '\n' && crlf ? 2 : int(QString(c).toUtf8().size());
    // A surrogate pair is measured as one character; the ++i belongs to the same if through the
    // comma and steps over the second half.
    if (c.isHighSurrogate() && i + 1 < text.size()) width = int(text.mid(i, 2).toUtf8().size()), ++i;
    if (at + width > bytes) return c.isLowSurrogate() ? i - 1 : i;
    at += width;
  }
  return int(text.size());
}

}  // namespace

// Without a selection both ends are the caret, which has to be asked for separately because
// QLineEdit reports -1 as its selection start then. Both stay 0 for any other widget.
void CEdit::GetSel(int& start, int& end) const {
  start = end = 0;
  if (auto* e = qobject_cast<QLineEdit*>(GetWidget())) {
    const int a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
    const int b = e->hasSelectedText() ? e->selectionEnd() : a;
    start = BytesBefore(e->text(), a, false);
    end = BytesBefore(e->text(), b, false);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(GetWidget())) {
    const QTextCursor c = p->textCursor();
    const QString text = p->toPlainText();
    start = BytesBefore(text, c.selectionStart(), true);
    end = BytesBefore(text, c.selectionEnd(), true);
  }
}

DWORD CEdit::GetSel() const {
  int start, end;
  GetSel(start, end);
  // Each half of the result holds 16 bits, so larger positions are clamped: 70000 becomes 65535
  // instead of wrapping to 4464.
  return DWORD(MAKELPARAM(std::min(start, 0xFFFF), std::min(end, 0xFFFF)));
}

void CEdit::SetSel(int start, int end) {
  if (auto* e = qobject_cast<QLineEdit*>(GetWidget())) {
    const int a = PositionOfBytes(e->text(), start, false);
    const int b = PositionOfBytes(e->text(), end, false);
    // QLineEdit takes a start and a length, not two positions. An end of -1 has become the text's
    // length by now, so 0 and -1 select everything.
    e->setSelection(a, b - a);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(GetWidget())) {
    const QString text = p->toPlainText();
    QTextCursor c = p->textCursor();
    c.setPosition(PositionOfBytes(text, start, true));
    c.setPosition(PositionOfBytes(text, end, true), QTextCursor::KeepAnchor);
    // textCursor() returned a copy; the selection shows only once it is set back.
    p->setTextCursor(c);
  }
}

// Null inserts nothing but still removes the selection. The multi-line widget gets bare newlines,
// which GetSel counts as two bytes again.
void CEdit::ReplaceSel(const char* text, BOOL) {
  const QString q = QString::fromUtf8(text ? text : "");
  if (auto* e = qobject_cast<QLineEdit*>(GetWidget()))
    e->insert(q);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(GetWidget()))
    p->insertPlainText(QString(q).replace("\r\n", "\n"));
}

// Applies to one-line edits only, and counts Qt characters, not bytes.
void CEdit::LimitText(int characters) {
  if (auto* e = qobject_cast<QLineEdit*>(GetWidget())) e->setMaxLength(characters > 0 ? characters : 32767);
}

LRESULT CEdit::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case EM_GETSEL: {
      int start, end;
      GetSel(start, end);
      // Either pointer may be zero. These receive the full positions, unlike the clamped return
      // value.
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
      return LRESULT(GetSel());
    }
    case EM_SETSEL:
      SetSel(int(wParam), int(lParam));
      return 0;
    case EM_REPLACESEL:
      ReplaceSel(reinterpret_cast<const char*>(lParam), BOOL(wParam));
      return 0;
    case EM_SCROLLCARET:
      if (auto* p = qobject_cast<QPlainTextEdit*>(GetWidget())) p->ensureCursorVisible();
      if (auto* e = qobject_cast<QLineEdit*>(GetWidget())) e->setCursorPosition(e->cursorPosition());
      return 1;
    default:
      return CWnd::HandleMessage(message, wParam, lParam);
  }
}
