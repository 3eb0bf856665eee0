// The other process of the copy-data tests: a titled window of a reachable class (the
// class name is the first argument) that answers what the tests send.
#include <QCoreApplication>

#include "platform/ui/ui.h"

namespace {

enum : uintptr_t { kChecksum = 1, kCallBack = 2, kCalledBack = 3, kCount = 4, kQuit = 9 };
int received = 0;

LRESULT PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProc(hwnd, message, wParam, lParam);
  ++received;
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  switch (data->dwData) {
    case kChecksum: {
      LRESULT sum = LRESULT(data->cbData) * 1000;
      for (DWORD i = 0; i < data->cbData; ++i) sum += static_cast<const uint8_t*>(data->lpData)[i];
      return sum;
    }
    case kCallBack: {
      // Back to the sender's window while the sender still waits for this answer.
      COPYDATASTRUCT back;
      back.dwData = kCalledBack;
      return SendMessage(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                         reinterpret_cast<LPARAM>(&back)) +
             1;
    }
    case kCount:
      return received - 1;
    case kQuit:
      PostQuitMessage(0);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  AfxInitApplication(argc, argv);
  PlainWindowClass windowClass{argv[1], &PeerProc};
  windowClass.reachable = true;
  RegisterPlainWindowClass(windowClass);
  if (!CreatePlainWindow(0, argv[1], argv[1], 0, CRect(), nullptr, 0)) return 1;
  while (PumpMessage()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return 0;
}
