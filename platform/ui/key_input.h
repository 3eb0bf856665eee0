// platform/ui key input: the key-state table that the framework keeps from this application's
// own key events (never a grab of the desktop's keyboard), the character-to-key lookup, and
// pre-translation, through which a window sees the key messages of its descendants before
// they are delivered. User-interface thread only.
#pragma once
#include "platform/ui/window.h"

// The punctuation keys of the PC keyboard's lower letter row.
constexpr UINT VK_OEM_COMMA = 0xBC, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF;
constexpr UINT WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008;

struct MSG {
  HWND hwnd;  // the window the message is for
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// 256 bytes, one per virtual key, with the high bit set while the key is down. Keys go up in
// the table when the application loses the keyboard, since their release will not reach it.
BOOL GetKeyboardState(BYTE* state);
// Forgets every held key, as losing the keyboard does.
void ClearKeyboardState();
// The virtual key of a character in the low byte and the shift state in the high byte; -1
// for a character that no key types.
short VkKeyScan(char ch);

// A window that wants the key messages (WM_KEYDOWN, WM_KEYUP, WM_CHAR) of everything inside
// it first. Returning non-zero consumes the message: the framework hands it to its target
// window directly, and it goes no further (no dialog keys, no parent).
class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};
// The filter sees the messages of the window and its descendants while both exist.
void AddMessageFilter(CWnd* window, CMessageFilter* filter);
void RemoveMessageFilter(CMessageFilter* filter);
