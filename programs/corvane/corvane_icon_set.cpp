// Writes Corvane's icon set for installation: <folder>/<n>x<n>/apps/corvane.png for each
// size the desktop's icon themes use. Run by the build.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "programs/corvane/resources/corvane_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane_icon_set FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) || !corvane::CorvaneIcon(size).save(folder + "/corvane.png")) {
      std::fprintf(stderr, "corvane_icon_set: cannot write %s\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
