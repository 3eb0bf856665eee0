// The reports of the test programs: "ok <n> failed <n> longest <ms>" and the like.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>

// The number after a word of the report, -1 when the word is not there.
inline long Field(const std::string& text, const std::string& word) {
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    if (w == word && in >> w) return std::atol(w.c_str());
  return -1;
}
