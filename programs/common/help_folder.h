// Where a program finds its help pages.
#pragma once
#include <string>

// The help folder `name` of a program in programFolder: beside the program, as the build
// tree lays it out, else in the installed suite's data folder (<prefix>/share/velmo/name
// for a program in <prefix>/bin). The folder beside the program when neither exists, so
// that a message names the folder the pages belong in.
std::string FindHelpFolder(const std::string& programFolder, const std::string& name);
// Opens the folder's "index.htm" through the shell with the folder as working folder; false
// when nothing could show it.
bool OpenHelpIndex(const std::string& folder);
