#include "engine/tests/helpers/hostile_inputs.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {
void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift & 0xFF);
}

void PutVarLen(std::string& out, uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = char(v & 0x7F);
  while (v >>= 7) bytes[n++] = char(0x80 | (v & 0x7F));
  while (n > 0) out += bytes[--n];
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}
}  // namespace

std::string ManyTrackMidi(int tracks) {
  std::string out = "MThd";
  Put32(out, 6);
  out += std::string{0, 1, char(tracks >> 8 & 0xFF), char(tracks & 0xFF), 0, 96};
  for (int i = 0; i < tracks; ++i) {
    std::string track;
    PutVarLen(track, uint32_t(tracks - i));
    track += std::string{char(0x90 | (i % 16)), char(36 + i % 60), 0x40};
    track += std::string{0, char(0xFF), 0x2F, 0};
    out += "MTrk";
    Put32(out, uint32_t(track.size()));
    out += track;
  }
  return out;
}

std::string WriteSelfIncludingPlayList(const std::string& folder, int lines) {
  WriteText(fs::path(folder) / "a", "MThd");
  std::string text = "#include self.txt\n";
  text.reserve(size_t(lines) * 2 + text.size());
  for (int i = 1; i < lines; ++i) text += "a\n";
  const fs::path path = fs::path(folder) / "self.txt";
  WriteText(path, text);
  return path.string();
}

bool WriteZeroMemberArchive(const std::string& path, const std::string& member, uint64_t bytes) {
  fs::create_directories(fs::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  zip_fileinfo info{};
  bool ok = zipOpenNewFileInZip64(zip, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION, bytes >= 0xFFFFFFFFu) == ZIP_OK;
  const std::vector<char> zeros(1 << 20, 0);
  for (uint64_t left = bytes; ok && left > 0;) {
    const unsigned n = unsigned(left < zeros.size() ? left : zeros.size());
    ok = zipWriteInFileInZip(zip, zeros.data(), n) == ZIP_OK;
    left -= n;
  }
  ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string WriteProgramsNaming(const std::string& folder, const std::string& member, int programs) {
  std::string text;
  for (int k = 0; k < programs; ++k) {
    // Past program 127 the names go on in the next bank, as a set of variations would.
    if (k % 128 == 0) text += "bank " + std::to_string(k / 128) + "\n";
    text += std::to_string(k % 128) + " " + member + " amp=" + std::to_string(k % 501) + "\n";
  }
  const fs::path path = fs::path(folder) / "programs.cfg";
  WriteText(path, text);
  return path.string();
}

std::string WriteManyFoldersConfig(const std::string& folder, int dirs, int missing) {
  const fs::path parent = fs::path(folder) / "folders";
  fs::create_directories(parent);
  std::string text;
  for (int i = 0; i < dirs; ++i) {
    const fs::path sub = parent / ("f" + std::to_string(i));
    fs::create_directory(sub);
    text += "dir " + sub.string() + "\n";
  }
  text += "bank 0\n";
  for (int k = 0; k < missing; ++k) text += std::to_string(k) + " missing" + std::to_string(k) + ".pat\n";
  const fs::path path = fs::path(folder) / "folders.cfg";
  WriteText(path, text);
  return path.string();
}
