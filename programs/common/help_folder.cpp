/*
 * Chooses between two possible places for the help pages and opens the index page found there.
 */
#include "programs/common/help_folder.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/shell/shell.h"
#include "platform/ui/types.h"

#ifndef VELMO_DATA_FROM_BIN
#define VELMO_DATA_FROM_BIN "../share/velmo"
#endif

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FindHelpFolder(const std::string& programFolder, const std::string& name) {
  const std::string beside = programFolder + "/" + name;
  if (IsFolder(beside)) return beside;
  // For the program folder "/usr/bin" and the name "help", the default gives
  // "/usr/share/velmo/help" once the ".." is resolved.
  const std::string installed =
      std::filesystem::path(programFolder + "/" VELMO_DATA_FROM_BIN "/" + name).lexically_normal().string();
  return IsFolder(installed) ? installed : beside;
}

bool OpenHelpIndex(const std::string& folder) {
  const std::string page = folder + "/index.htm";
  // ShellExecute reports success with a value above 32; lower values are error codes.
  return ShellExecute(nullptr, "open", page.c_str(), nullptr, folder.c_str(), SW_SHOW) > 32;
}
