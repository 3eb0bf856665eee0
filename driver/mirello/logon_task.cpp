/*
 * Rewrites the tray controller's autostart entry, removing the old one first, so that an
 * uninstalled driver leaves none and a failed removal ends the call.
 */
#include "driver/mirello/logon_task.h"

#include "platform/shell/shell.h"

namespace {
constexpr int32_t E_FAIL = int32_t(0x80004005u);
}

int32_t RegisterLogonTasks(bool installed, const std::string& programPath, char argument) {
  if (!RemoveAutostartEntry(kLogonTaskName)) return E_FAIL;
  if (!installed) return 0;
  AutostartEntry entry;
  entry.name = kLogonTaskName;
  entry.comment = "Mirello";
  entry.commandLine = {programPath, std::string(1, argument)};
  return WriteAutostartEntry(entry) ? 0 : E_FAIL;
}
