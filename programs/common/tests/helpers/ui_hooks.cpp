/*
 * Installs hooks that capture this object and clears them in the destructor, so that none is left
 * pointing at a dead object. The destructor also clears the modal dialog hook, which tests set
 * themselves.
 */
#include "programs/common/tests/helpers/ui_hooks.h"

UiHookAnswers::UiHookAnswers() {
  SetMessageBoxHook([this](const MessageBoxCall& call) {
    boxes.push_back(call);
    return int(IDOK);
  });
  SetShellExecuteHook([this](const ShellCall& call) {
    shellCalls.push_back(call);
    return shellResult;
  });
  SetFileDialogHook([this](FileDialogCall& call) { return fileDialog ? fileDialog(call) : false; });
}

UiHookAnswers::~UiHookAnswers() {
  SetModalDialogHook(nullptr);
  SetMessageBoxHook(nullptr);
  SetShellExecuteHook(nullptr);
  SetFileDialogHook(nullptr);
}

void UiHookAnswers::UseRealFileDialogs() { SetFileDialogHook(nullptr); }
