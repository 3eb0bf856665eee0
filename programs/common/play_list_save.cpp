/*
 * Saves through a new file that takes the target's name last, so every failure ends alike: any
 * temporary file removed, a message box shown and false returned.
 */
#include "programs/common/play_list_save.h"

#include <unistd.h>

#include <cstdio>

#include "platform/base/base.h"
#include "platform/ui/ui.h"

VELMO_ENGINE_BEGIN

bool SavePlayListFile(const StringList& list, const std::string& path, const char* header) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // Sharing the folder keeps the rename within one file system. For "/a" the folder is empty,
  // which correctly yields a name in the root.
  std::string temporary = folder + "/.playlist-XXXXXX";
  // The list gets the permissions of the file it replaces, or those of a new file.
  const int fd = MakeTemporaryFile(temporary, ReplacementMode(path));
  bool saved = false;
  if (fd >= 0) {
    close(fd);
    saved = list.SaveToFile(temporary.c_str(), header) >= 0 && rename(temporary.c_str(), path.c_str()) == 0;
    if (!saved) unlink(temporary.c_str());
  }
  if (!saved) {
    const std::string text = "演奏ﾘｽﾄ " + path + " を保存することが出来ません";
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
  }
  return saved;
}

VELMO_ENGINE_END
