// platform/ui: WM_COPYDATA between the processes of one user. A titled window of a class
// registered as reachable can be found by FindWindow from other processes and sent
// WM_COPYDATA with SendMessage, which blocks until the receiver has handled it (serving
// what the receiver sends back meanwhile). Each reachable class is a datagram socket in the
// user's private folder; every datagram carries the kernel's word on its sender, and one
// from another user or one that is not exactly as long as it says is dropped.
// User-interface thread (SendMessage from other threads goes through it).
#pragma once
#include <cstdint>

#include "platform/ui/types.h"

struct COPYDATASTRUCT {
  uintptr_t dwData = 0;
  DWORD cbData = 0;
  const void* lpData = nullptr;
};

// The largest data a message between processes carries.
constexpr DWORD kMaxCopyDataBytes = 60 * 1024;
// How long SendMessage waits for a window of another process to answer; 0 then.
constexpr uint32_t kCopyDataAnswerMs = 5000;

// A window of this process of that class (and title, when one is given), else a reachable
// window of another process of that class; null when there is none.
HWND FindWindow(const char* className, const char* title);

// Makes a window reachable under its class's name; false when the name is taken by a live
// window of another process or cannot be bound. CreatePlainWindow does this for titled
// windows of reachable classes.
BOOL PublishWindow(HWND hwnd, const char* className);
