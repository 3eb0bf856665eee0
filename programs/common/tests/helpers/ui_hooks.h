// The framework's outside-world hooks answered for a test, for as long as the object lives:
// message boxes are recorded and answered with OK, shell calls are recorded and answered with
// shellResult, and file dialogs are answered by fileDialog (a cancel while it is unset).
// The harnesses of the programs derive from it, so a test reads harness.boxes and so on.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

class UiHookAnswers {
 public:
  UiHookAnswers();
  ~UiHookAnswers();
  UiHookAnswers(const UiHookAnswers&) = delete;
  UiHookAnswers& operator=(const UiHookAnswers&) = delete;

  // From here on file dialogs run as the user sees them, for tests that drive their controls
  // through the modal dialog hook.
  static void UseRealFileDialogs();

  std::vector<MessageBoxCall> boxes;
  std::vector<ShellCall> shellCalls;
  intptr_t shellResult = 42;  // what the shell answers
  std::function<bool(FileDialogCall&)> fileDialog;
};
