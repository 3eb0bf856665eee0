// The icon set the desktop shows for an installed program, written by a small tool of the
// build from the program's own icon.
#pragma once
#include <QImage>

// The main of such a tool, called as `TOOL FOLDER`: writes <FOLDER>/<n>x<n>/apps/<name>.png
// for each size the desktop's icon themes use, each drawn by draw(n). 0 when every file
// was written, else 1 (2 for a wrong call), with the reason on stderr.
int WriteIconSet(int argc, char** argv, const char* name, QImage (*draw)(int size));
