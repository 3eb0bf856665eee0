// platform/ui clipboard: the Windows clipboard calls over the desktop's clipboard, for the
// standard wave format (a RIFF WAVE in a global memory block, shared with other programs as
// "audio/wav"). User-interface thread only. A block given with SetClipboardData belongs to
// the clipboard; one got with GetClipboardData stays the clipboard's and is valid until
// the clipboard is opened again.
#pragma once
#include "platform/base/base.h"
#include "platform/ui/window.h"

constexpr UINT CF_WAVE = 12;

// One opener at a time; false while it is open already.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Only while open.
BOOL EmptyClipboard();
// The block's bytes are offered to every program; null (and the block still the caller's)
// when the clipboard is not open or the format is not one it carries.
HGLOBAL SetClipboardData(UINT format, HGLOBAL block);
// Null when not open or nothing of the format is there.
HGLOBAL GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
