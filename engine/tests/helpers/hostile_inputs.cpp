/*
 * Builds MIDI data, play lists, configurations, archives and a registry store whose reading cost
 * can grow much faster than their size, through repeated includes, many tracks or highly packed
 * zeros. The MIDI and registry builders return the bytes; the others write to disk and return a
 * path or a success flag. The configurations can name members of the archives built here, and
 * LoadEveryNamedInstrument then takes such a configuration through the engine's reader and loader.
 * WriteText creates no folder, so a writer that doesn't make its own needs the folder to exist.
 */
#include "engine/tests/helpers/hostile_inputs.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/instruments/config_file.h"
#include "engine/instruments/instrument.h"

namespace fs = std::filesystem;

namespace {
// Most significant byte first, the order MIDI chunk lengths use: 6 is written as 0, 0, 0, 6.
void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift & 0xFF);
}

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last. For example, 200 becomes 0x81 0x48. Five bytes are enough for 32 bits.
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
  // The list form keeps the zero bytes, which a C string literal would end at. The track count has
  // two bytes, so 300 tracks are written as 1, 44 and 65535 is the largest count that fits.
  out += std::string{0, 1, char(tracks >> 8 & 0xFF), char(tracks & 0xFF), 0, 96};
  for (int i = 0; i < tracks; ++i) {
    std::string track;
    // The delta falls by one from track to track: with three tracks the notes start at ticks 3, 2
    // and 1.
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
  // Starts at 1 because the include line counts as one of the lines.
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
  // The last argument asks for zip64 size fields, which a member of 4 GB or more needs.
  bool ok = zipOpenNewFileInZip64(zip, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION, bytes >= 0xFFFFFFFFu) == ZIP_OK;
  const std::vector<char> zeros(1 << 20, 0);
  for (uint64_t left = bytes; ok && left > 0;) {
    // Whole 1 MB blocks and then the rest: 2.5 MB goes out as 1, 1 and 0.5 MB.
    const unsigned n = unsigned(left < zeros.size() ? left : zeros.size());
    ok = zipWriteInFileInZip(zip, zeros.data(), n) == ZIP_OK;
    left -= n;
  }
  // The close call stands before ok so that it runs even after a failed write; zipClose below is
  // placed first for the same reason.
  ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string WriteProgramsNaming(const std::string& folder, const std::string& member, int programs) {
  std::string text;
  for (int k = 0; k < programs; ++k) {
    // Past program 127 the names go on in the next bank, as a set of variations would.
    if (k % 128 == 0) text += "bank " + std::to_string(k / 128) + "\n";
    // With k = 300 this writes "44 <member> amp=300" under bank 2.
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
  // These lines all belong to bank 0, so up to 128 of them stay within program numbers 0 to 127.
  for (int k = 0; k < missing; ++k) text += std::to_string(k) + " missing" + std::to_string(k) + ".pat\n";
  const fs::path path = fs::path(folder) / "folders.cfg";
  WriteText(path, text);
  return path.string();
}

std::string LongTrackThenManyTracksMidi(int longEvents, int tracks) {
  std::string out = "MThd";
  Put32(out, 6);
  const int count = tracks + 1;
  out += std::string{0, 1, char(count >> 8 & 0xFF), char(count & 0xFF), 0, 96};
  std::string first;
  for (int i = 0; i < longEvents; ++i) {
    // One tick before each note puts the long track's notes at ticks 1 to longEvents, while each
    // short track has its note at tick 0.
    PutVarLen(first, 1);
    first += std::string{char(0x90), char(36 + i % 60), 0x40};
  }
  first += std::string{0, char(0xFF), 0x2F, 0};
  out += "MTrk";
  Put32(out, uint32_t(first.size()));
  out += first;
  for (int i = 0; i < tracks; ++i) {
    const std::string track = {0, char(0x90 | (i % 16)), char(36 + i % 60), 0x40, 0, char(0xFF), 0x2F, 0};
    out += "MTrk";
    Put32(out, uint32_t(track.size()));
    out += track;
  }
  return out;
}

std::string WriteFanOutConfig(const std::string& folder, int levels) {
  fs::create_directories(folder);
  for (int i = 0; i < levels; ++i) {
    const std::string next = (fs::path(folder) / ("f" + std::to_string(i + 1) + ".cfg")).string();
    // With two levels f0 sources f1 twice and f1 sources f2 twice, so f2 is read four times.
    WriteText(fs::path(folder) / ("f" + std::to_string(i) + ".cfg"), "source " + next + " " + next + "\n");
  }
  WriteText(fs::path(folder) / ("f" + std::to_string(levels) + ".cfg"), "bank 0\n0 piano.pat\n");
  return (fs::path(folder) / "f0.cfg").string();
}

std::string WriteDoublySelfIncludingPlayList(const std::string& folder, int lines) {
  WriteText(fs::path(folder) / "a", "MThd");
  std::string text = "#include self.txt\n#include self.txt\n";
  text.reserve(size_t(lines) * 2 + text.size());
  // Starts at 2, as the two include lines are part of the count.
  for (int i = 2; i < lines; ++i) text += "a\n";
  const fs::path path = fs::path(folder) / "self.txt";
  WriteText(path, text);
  return path.string();
}

std::string WriteMultipliedPlayList(const std::string& folder, int names, int levels) {
  WriteText(fs::path(folder) / "a", "MThd");
  std::string text;
  for (int i = 0; i < names; ++i) text += "a\n";
  WriteText(fs::path(folder) / ("l" + std::to_string(levels) + ".txt"), text);
  // The names sit in the last list only: 10 names and 3 levels make 80 entries when l0.txt is
  // read.
  for (int i = 0; i < levels; ++i) {
    const std::string next = "l" + std::to_string(i + 1) + ".txt";
    WriteText(fs::path(folder) / ("l" + std::to_string(i) + ".txt"),
              "#include " + next + "\n#include " + next + "\n");
  }
  return (fs::path(folder) / "l0.txt").string();
}

// Adds two characters at a time to the 17 of the root name while the key stays below the size
// asked for. With 25 bytes the key ends at 23 characters, three parts deep; the lines around it
// come on top.
std::string ManyPartKeyStore(size_t bytes) {
  std::string key = "HKEY_CURRENT_USER";
  while (key.size() + 2 < bytes) key += "\\k";
  return "VelmoRegistry 1\nK\t" + key + "\nV\tv\t4\t1\nEnd\n";
}

bool WriteManyMemberArchive(const std::string& path, int members) {
  fs::create_directories(fs::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (int i = 0; ok && i < members; ++i) {
    zip_fileinfo info{};
    const std::string name = "m" + std::to_string(i) + ".pat";
    // Method 0 stores the 11 bytes unpacked. The chain stops at the first failing call, and ok
    // then ends the loop.
    ok =
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK &&
        zipWriteInFileInZip(zip, "not a patch", 11) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool WriteZeroMembersArchive(const std::string& path, int members, uint32_t bytes, const std::string& start) {
  // Deflated once, raw, and the same packed bytes written under every name.
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer, because a zip member holds a bare
  // deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> packed;
  unsigned char out[1 << 16];
  uLong crc = crc32(0, Z_NULL, 0);
  // The start has to fit in the 1 MB block, and it shows up in the member only as far as the first
  // piece reaches.
  std::copy(start.begin(), start.end(), zeros.begin());
  for (uint32_t left = bytes;;) {
    const uint32_t n = left < zeros.size() ? left : uint32_t(zeros.size());
    // The checksum covers the unpacked bytes and is gathered here, since the raw close below has
    // to be given it.
    crc = crc32(crc, zeros.data(), n);
    z.next_in = zeros.data();
    z.avail_in = n;
    left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int r;
    // A completely filled output buffer may mean that more is waiting, so deflate is called again
    // until it leaves room.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      r = deflate(&z, flush);
      packed.insert(packed.end(), out, out + (sizeof out - z.avail_out));
    } while (z.avail_out == 0);
    // The start is the member's first bytes only.
    std::fill(zeros.begin(), zeros.begin() + std::min(start.size(), zeros.size()), 0);
    if (flush == Z_FINISH) {
      if (r != Z_STREAM_END) {
        deflateEnd(&z);
        return false;
      }
      break;
    }
  }
  deflateEnd(&z);
  fs::create_directories(fs::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (int i = 0; ok && i < members; ++i) {
    zip_fileinfo info{};
    const std::string name = "z" + std::to_string(i) + ".pat";
    // The final 1 selects raw mode: minizip copies the packed bytes as they are, and the close
    // supplies the unpacked size and checksum.
    ok = zipOpenNewFileInZip2(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_BEST_COMPRESSION, 1) == ZIP_OK &&
         zipWriteInFileInZip(zip, packed.data(), unsigned(packed.size())) == ZIP_OK &&
         zipCloseFileInZipRaw64(zip, bytes, crc) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string WriteProgramsNamingEach(const std::string& folder, const std::string& prefix, int programs) {
  std::string text;
  for (int k = 0; k < programs; ++k) {
    if (k % 128 == 0) text += "bank " + std::to_string(k / 128) + "\n";
    // The name uses the running number, not the one within the bank: k = 130 gives "2
    // <prefix>130.pat" under bank 1. The prefixes "m" and "z" match the member names of the two
    // archive writers above.
    text += std::to_string(k % 128) + " " + prefix + std::to_string(k) + ".pat\n";
  }
  const fs::path path = fs::path(folder) / "each.cfg";
  WriteText(path, text);
  return path.string();
}

std::string WriteMissingFoldersConfig(const std::string& folder, int dirs, int missing) {
  std::string text;
  const std::string parent = (fs::path(folder) / "gone").string();
  // The parent "gone" is not created here, so the folders stay missing unless something else makes
  // them.
  for (int i = 0; i < dirs; ++i) text += "dir " + parent + "/f" + std::to_string(i) + "\n";
  text += "bank 0\n";
  for (int k = 0; k < missing; ++k) text += std::to_string(k) + " missing" + std::to_string(k) + ".pat\n";
  const fs::path path = fs::path(folder) / "gone.cfg";
  WriteText(path, text);
  return path.string();
}

// Order matters: the paths and the include depth are set before reading, and the marks go on after
// it, when the banks hold their names. Null banks and entries without a patch name are passed
// over. Only the tone banks are marked here.
int LoadEveryNamedInstrument(const std::string& cfg, const std::string& folders) {
  std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s", cfg.c_str());
  std::snprintf(Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, "%s", folders.c_str());
  Engine.IncludeDepth = 0;
  ReadConfigurationFiles(&Engine);
  for (BankEntry* bank : Engine.State.ToneBanks.banks) {
    if (!bank) continue;
    for (int k = 0; k < 128; ++k)
      if (bank[k].patchName) bank[k].instrument = INSTRUMENT_TO_LOAD;
  }
  return Engine.State.LoadMarkedInstruments();
}
