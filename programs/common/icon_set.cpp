/*
 * Draws and saves one PNG per size and stops at the first failure, leaving the files already
 * written.
 */
#include "programs/common/icon_set.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int WriteIconSet(int argc, char** argv, const char* name, QImage (*draw)(int size)) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "icon_set");
    return 2;
  }
  // Has to be set before the application object exists, which then needs no display on the build
  // machine.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // The folder "out" and size 16 give "out/16x16/apps".
    const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    const QImage icon = draw(size);
    if (icon.isNull() || !QDir().mkpath(folder) || !icon.save(folder + "/" + name + ".png")) {
      std::fprintf(stderr, "%s: cannot write %s/%s.png\n", argv[0], qPrintable(folder), name);
      return 1;
    }
  }
  return 0;
}
