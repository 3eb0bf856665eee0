// The clipboard: the wave format carried as "audio/wav" on QClipboard. A change of the
// clipboard, ours or another program's, has the frames ask their commands' states again, so
// that a paste button follows what the clipboard holds.
#include "platform/ui/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace {

const char* const kWaveType = "audio/wav";

bool open = false;
HGLOBAL readBlock = nullptr;   // the copy GetClipboardData handed out
HGLOBAL givenBlock = nullptr;  // the block SetClipboardData took, kept until the next emptying

void DropReadBlock() {
  if (readBlock) GlobalFree(readBlock);
  readBlock = nullptr;
}

}  // namespace

namespace ui_internal {

void WatchClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] {
    for (CWnd* wnd : TopLevelWindows()) wnd->SendMessage(WM_IDLEUPDATECMDUI);
  });
}

}  // namespace ui_internal

BOOL OpenClipboard(HWND) {
  if (open || !QGuiApplication::clipboard()) return false;
  DropReadBlock();
  open = true;
  return true;
}

BOOL CloseClipboard() {
  if (!open) return false;
  open = false;
  return true;
}

BOOL EmptyClipboard() {
  if (!open) return false;
  DropReadBlock();
  if (givenBlock) GlobalFree(givenBlock);
  givenBlock = nullptr;
  QGuiApplication::clipboard()->clear();
  return true;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL block) {
  if (!open || format != CF_WAVE || !block) return nullptr;
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  auto* data = new QMimeData;
  data->setData(kWaveType, QByteArray(bytes, qsizetype(GlobalSize(block))));
  GlobalUnlock(block);
  if (givenBlock && givenBlock != block) GlobalFree(givenBlock);
  givenBlock = block;
  QGuiApplication::clipboard()->setMimeData(data);
  return block;
}

HGLOBAL GetClipboardData(UINT format) {
  if (!open || format != CF_WAVE) return nullptr;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasFormat(kWaveType)) return nullptr;
  const QByteArray bytes = data->data(kWaveType);
  DropReadBlock();
  readBlock = GlobalAlloc(GMEM_MOVEABLE, size_t(bytes.size()));
  if (!readBlock) return nullptr;
  if (!bytes.isEmpty()) std::memcpy(GlobalLock(readBlock), bytes.constData(), size_t(bytes.size()));
  GlobalUnlock(readBlock);
  return readBlock;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_WAVE) return false;
  const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
  return data && data->hasFormat(kWaveType);
}
