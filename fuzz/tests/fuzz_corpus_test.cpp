// Every committed fuzzing input, the seed corpus and the inputs that once broke a parser,
// fed through its parser again: none may crash, hang or trip a sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "crashes"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VELMO_FUZZ_DIR) / kind / target, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzCorpus, EveryCommittedInputPassesItsParser) {
  for (int i = 0; i < kFuzzTargetCount; ++i) {
    const FuzzTarget& t = kFuzzTargets[i];
    const std::vector<fs::path> files = InputsOf(t.name);
    EXPECT_FALSE(files.empty()) << "no seeds for " << t.name;
    for (const fs::path& f : files) {
      SCOPED_TRACE(f.string());
      std::ifstream in(f, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      t.run(bytes.data(), bytes.size());
    }
  }
}

}  // namespace
