// Sends the tray code given in hexadecimal to the tray window from a window of its own.
#include <cstdlib>

#include "driver/harbel/tray_controller.h"

namespace {
LRESULT SenderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  AfxInitApplication(argc, argv);
  RegisterPlainWindowClass(PlainWindowClass{"TrayCodeSender", &SenderProc});
  const HWND self = CreatePlainWindow(0, "TrayCodeSender", "", 0, CRect(), nullptr, 0);
  const HWND tray = FindWindow(kTrayClassName, kTrayClassName);
  if (!tray) return 1;
  SendTrayCode(tray, self, uint32_t(std::strtoul(argv[1], nullptr, 16)));
  return 0;
}
