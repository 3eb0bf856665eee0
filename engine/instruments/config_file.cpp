// The instrument configuration reader.
#include "engine/instruments/config_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "platform/base/base.h"

VELMO_ENGINE_BEGIN

#ifndef VELMO_DATA_FROM_BIN
#define VELMO_DATA_FROM_BIN "../share/velmo"
#endif

// The lead every error message carries.
#define CFG_LEAD "%s: %d 行: "

namespace {
constexpr int kMaxIncludeDepth = 50;
constexpr int kMaxTokens = 10;
constexpr size_t kLineBytes = 1023;

enum Directive { kDir = 1, kSource, kDefault, kDrumSet, kBank };
const KeywordRow kDirectives[] = {
    {"dir", kDir},         {"source", kSource}, {"default", kDefault},
    {"drumset", kDrumSet}, {"bank", kBank},     {nullptr, 0},
};

enum OptionKey { kAmp = 1, kNote, kPan, kKeep, kStrip };
const KeywordRow kOptionKeys[] = {
    {"amp", kAmp}, {"note", kNote}, {"pan", kPan}, {"keep", kKeep}, {"strip", kStrip}, {nullptr, 0},
};

// One table for every option value, so a word of another option is simply not valid.
enum OptionValue { kCenter = 1, kLeft, kRight, kEnv, kLoop, kTail };
const KeywordRow kOptionValues[] = {
    {"center", kCenter}, {"left", kLeft}, {"right", kRight}, {"env", kEnv},
    {"loop", kLoop},     {"tail", kTail}, {nullptr, 0},
};

constexpr int kMaxAmp = 500;

// The depth alone does not bound a read: files that each source the next twice reach
// 2^40 reads within 41 levels. One read (the top file and all it sources) opens at most
// this many files and reads at most this many bytes; a real patch set's configuration
// opens a few dozen files of a few hundred KB.
constexpr int kMaxConfigOpens = 1024;
constexpr uint64_t kMaxConfigBytes = 64u << 20;

// Per thread, for the read that runs on it.
thread_local int parseNesting;
thread_local int opensLeft;
thread_local uint64_t bytesLeft;
thread_local bool budgetSpent;
// Folders of "dir" lines that do not exist: the first few are named, the rest counted.
constexpr int kNamedMissingFolders = 3;
thread_local int missingFolders;

// Adds each ';'-separated piece of a "dir" token to the search path, except a folder that
// does not exist: it is dropped once, here, instead of being searched for every file.
void AddExistingSearchDirectories(const char* list, const char* fileName, int lineNumber) {
  for (;;) {
    const char* end = std::strchr(list, ';');
    const size_t n = end ? size_t(end - list) : std::strlen(list);
    const std::string folder(list, n);
    if (SearchFolderCanHoldFiles(folder.c_str())) {
      PushSearchDirectory(folder.c_str(), folder.size());
    } else if (++missingFolders <= kNamedMissingFolders) {
      Engine.Message(1, CFG_LEAD "ディレクトリ %s がありません", fileName, lineNumber, folder.c_str());
    }
    if (!end) return;
    list = end + 1;
  }
}

char* CopyText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Next line of at most kLineBytes bytes into line. A longer one is read to its end and
// refused whole (*tooLong), so that no tail of it runs as a line of its own. False at the
// end of the data.
bool ReadConfigLine(MappedFile& file, char* line, bool* tooLong) {
  if (file.AtEnd()) return false;
  size_t n = 0;
  *tooLong = false;
  while (file.position < file.size) {
    char c = char(file.data[file.position++]);
    if (c == '\n') break;
    if (n == kLineBytes) {
      // The CR of a line of exactly kLineBytes is its line end, not more of it.
      if (c == '\r' && (file.position == file.size || file.data[file.position] == '\n')) continue;
      *tooLong = true;
      continue;
    }
    line[n++] = c;
  }
  line[*tooLong ? 0 : n] = '\0';
  return true;
}

void LowercaseAscii(char* text) {
  // Letters inside multibyte characters are trail bytes, not letters.
  while (*text) {
    size_t n = CharLength(text);
    if (n == 1 && *text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
    text += n;
  }
}

bool IsDelimiter(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a'; }

// The number of tokens, or -1 when more than kMaxTokens follow one another.
int Tokenize(char* p, char* tokens[kMaxTokens]) {
  int n = 0;
  for (;;) {
    while (IsDelimiter(*p)) ++p;
    if (!*p) break;
    // A comment may say as much as it likes.
    if (n == kMaxTokens) return tokens[0][0] == '#' ? n : -1;
    if (*p == '"') {
      if (char* close = std::strchr(p + 1, '"')) {
        *close = '\0';
        tokens[n++] = p + 1;
        p = close + 1;
        continue;
      }
      // Without its closing quote the token keeps the opening one.
    }
    tokens[n++] = p;
    while (*p && !IsDelimiter(*p)) ++p;
    if (*p) *p++ = '\0';
  }
  return n;
}

}  // namespace

int LookupKeyword(const KeywordRow* table, const char* word) {
  for (; table->word; ++table)
    if (std::strcmp(table->word, word) == 0) return table->code;
  return 0;
}

int ParseBoundedNumber(const char* text, int* value, int maximum) {
  if (!*text) return 0;  // no digits: no number, never 0
  long long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    // Held just above the maximum, so no length of digits can wrap back into range.
    v = v * 10 + (*p - '0');
    if (v > maximum) v = static_cast<long long>(maximum) + 1;
  }
  if (v > maximum) return 0;
  *value = int(v);
  return 1;
}

int CopyIfDifferent(char* destination, size_t size, const char* source) {
  if (std::strcmp(destination, source) == 0) return 0;
  size_t n = CutToCharBoundary(source, std::strlen(source), size - 1);
  std::memmove(destination, source, n);
  destination[n] = '\0';
  return 1;
}

int SynthEngine::ParseConfigFile(const char* fileName) {
  if (++IncludeDepth > kMaxIncludeDepth) {
    Message(1, "コンフィグレーションファイルの読み込みでループしている可能性があります");
    return -1;
  }
  if (!fileName) {
    Message(2, "ファイル名がありません");
    return -1;
  }
  if (parseNesting == 0) {
    opensLeft = kMaxConfigOpens;
    bytesLeft = kMaxConfigBytes;
    budgetSpent = false;
  }
  if (budgetSpent) return -1;
  auto spend = [&] {
    Message(1, "%s: コンフィグレーションファイルの読み込みが多すぎます (%d ファイル, %llu MB まで)", fileName,
            kMaxConfigOpens, static_cast<unsigned long long>(kMaxConfigBytes >> 20));
    budgetSpent = true;
    return -1;
  };
  // Every attempt counts, so that lines of missing names cannot stand in for opens.
  if (opensLeft-- <= 0) return spend();
  MappedFile file;
  if (!file.OpenOnSearchPath(fileName, 2)) return -1;
  if (file.size > bytesLeft) return spend();
  bytesLeft -= file.size;

  // Each file selects its own bank; a sourced file neither inherits nor changes ours.
  BankEntry* bank = nullptr;
  int result = 0;
  int lineNumber = 0;
  char line[kLineBytes + 1];
  bool tooLong = false;
  while (ReadConfigLine(file, line, &tooLong)) {
    ++lineNumber;
    if (tooLong) {
      Message(1, CFG_LEAD "行が長すぎます (%zu バイトまで)", fileName, lineNumber, kLineBytes);
      return -2;
    }
    // A byte-order mark that an editor put before the first line is not part of it.
    char* text = line;
    if (lineNumber == 1 && std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    LowercaseAscii(text);
    char* tokens[kMaxTokens];
    int count = Tokenize(text, tokens);
    if (count < 0) {
      // More than ten tokens: the line is refused, never run without its tail.
      Message(1, CFG_LEAD "文法エラーです", fileName, lineNumber);
      return -2;
    }
    if (count == 0 || tokens[0][0] == '#') continue;

    const char* error = nullptr;
    switch (int directive = LookupKeyword(kDirectives, tokens[0])) {
      case kDir:
        if (count < 2) error = "ディレクトリ名がありません";
        for (int i = 1; i < count; ++i) {
          AddExistingSearchDirectories(tokens[i], fileName, lineNumber);
          State.AddConfigDirectory(tokens[i]);
        }
        break;
      case kSource:
        if (count < 2) error = "ファイル名がありません";
        for (int i = 1; i < count && !budgetSpent; ++i) {
          ++parseNesting;
          result = ParseConfigFile(tokens[i]);
          --parseNesting;
        }
        // The whole read ends where it ran out of its budget.
        if (budgetSpent) return -1;
        break;
      case kDefault:
        if (count != 2) {
          error = "一つの音色名が必要です";
          break;
        }
        MemFree(State.DefaultName);
        State.DefaultName = CopyText(tokens[1]);
        break;
      case kDrumSet:
      case kBank: {
        const bool drums = directive == kDrumSet;
        int number;
        if (count < 2) {
          error = drums ? "drumset 番号がありません" : "bank 番号がありません";
          break;
        }
        if (!ParseBoundedNumber(tokens[1], &number, 127)) {
          error = drums ? "drumset 番号は 0 - 127 です" : "bank 番号は 0 - 127 です";
          break;
        }
        BankSet& set = drums ? State.DrumSets : State.ToneBanks;
        if (!set.banks[number])
          set.banks[number] = static_cast<BankEntry*>(MemCalloc(128, sizeof(BankEntry)));
        // Without memory no bank stays selected, and the program lines say so.
        bank = set.banks[number];
        break;
      }
      default: {
        int program;
        if (count < 2) {
          error = "文法エラーです";
          break;
        }
        if (!ParseBoundedNumber(tokens[0], &program, 127)) {
          error = "program 番号は 0 - 127 です";
          break;
        }
        if (!bank) {
          error = "bank か drumset 定義が必要です";
          break;
        }
        BankEntry& entry = bank[program];
        MemFree(entry.patchName);
        entry.patchName = CopyText(tokens[1]);
        entry.note = entry.amp = entry.pan = -1;
        entry.loopMode = entry.envelopeMode = entry.tailMode = -1;
        for (int i = 2; i < count; ++i) {
          char* option = tokens[i];
          char* equals = std::strchr(option, '=');
          int key = 0;
          if (equals) {
            *equals = '\0';
            key = LookupKeyword(kOptionKeys, option);
            *equals = '=';
          }
          if (!key) {
            Message(1, CFG_LEAD "音色オプション %s が正しくありません", fileName, lineNumber, option);
            return -2;
          }
          const char* value = equals + 1;
          const int word = LookupKeyword(kOptionValues, value);
          int number;
          switch (key) {
            case kAmp:
              if (!ParseBoundedNumber(value, &number, kMaxAmp)) {
                Message(1, CFG_LEAD "amp は 0 - %d です", fileName, lineNumber, kMaxAmp);
                return -2;
              }
              entry.amp = number;
              break;
            case kNote:
              if (!ParseBoundedNumber(value, &number, 127)) {
                Message(1, CFG_LEAD "note は 0 - 127 です", fileName, lineNumber);
                return -2;
              }
              entry.note = number;
              break;
            case kPan:
              if (word == kCenter) {
                entry.pan = 64;
              } else if (word == kLeft) {
                entry.pan = 0;
              } else if (word == kRight) {
                entry.pan = 127;
              } else if (word == 0 && ParseBoundedNumber(value, &number, 127)) {
                entry.pan = number;
              } else {
                Message(1, CFG_LEAD "pan は left, right, center, 0 - 127 です", fileName, lineNumber);
                return -2;
              }
              break;
            case kKeep:
              if (word == kEnv) {
                entry.envelopeMode = 0;
              } else if (word == kLoop) {
                entry.loopMode = 0;
              } else {
                Message(1, CFG_LEAD "keep は env, loop です", fileName, lineNumber);
                return -2;
              }
              break;
            case kStrip:
              if (word == kEnv) {
                entry.envelopeMode = 1;
              } else if (word == kLoop) {
                entry.loopMode = 1;
              } else if (word == kTail) {
                entry.tailMode = 1;
              } else {
                Message(1, CFG_LEAD "strip は env, loop, tail です", fileName, lineNumber);
                return -2;
              }
              break;
          }
        }
        break;
      }
    }
    if (error) {
      // The depth stays raised: the next reload sees that this parse did not finish.
      Message(1, CFG_LEAD "%s", fileName, lineNumber, error);
      return -2;
    }
  }
  --IncludeDepth;
  return result;
}

void SynthEngine::FreeConfiguration() {
  State.ReleaseDefaultInstrument();
  MemFree(State.DefaultName);
  State.DefaultName = nullptr;
  State.ReleaseAllInstruments();
  State.ToneBanks.FreeBanks();
  State.DrumSets.FreeBanks();
  State.FreeConfigDirectories();
  ClearSearchDirectories();
}

bool SynthState::AddConfigDirectory(const char* folder) {
  char* copy = CopyText(folder);
  if (!copy) return false;
  auto* grown = static_cast<char**>(MemAlloc(sizeof(char*) * (ConfigDirectoryCount + 1)));
  if (!grown) {
    MemFree(copy);
    return false;
  }
  if (ConfigDirectoryCount) std::memcpy(grown, ConfigDirectories, sizeof(char*) * ConfigDirectoryCount);
  MemFree(ConfigDirectories);
  grown[ConfigDirectoryCount++] = copy;
  ConfigDirectories = grown;
  return true;
}

void SynthState::FreeConfigDirectories() {
  for (int i = 0; i < ConfigDirectoryCount; ++i) MemFree(ConfigDirectories[i]);
  MemFree(ConfigDirectories);
  ConfigDirectories = nullptr;
  ConfigDirectoryCount = 0;
}

std::string InstalledDataFolder() {
  std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  folder += "/" VELMO_DATA_FROM_BIN;
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : std::string();
}

int ReadConfigurationFiles(SynthEngine* engine) {
  // Thousands of "dir" lines and patches named many times are looked up in one pass.
  FileLoadScope load;
  MessageRepeatScope repeats;
  engine->FreeConfiguration();
  // Searched after the instrument folders, which come after the configuration's own
  // "dir" folders: the installed default is the last resort.
  std::string data = InstalledDataFolder();
  if (!data.empty()) PushSearchDirectory(data.c_str(), data.size());
  if (engine->InstrumentFolder[0]) AddSearchDirectories(engine->InstrumentFolder);
  engine->IncludeDepth = 0;
  missingFolders = 0;
  int result = engine->ParseConfigFile(engine->CfgFileName);
  if (missingFolders > kNamedMissingFolders)
    engine->Message(1, "ほかに %d 個の dir のディレクトリがありません",
                    missingFolders - kNamedMissingFolders);
  if (engine->State.DefaultName) engine->State.LoadDefaultInstrument();
  return result;
}

int SynthEngine::ReloadConfigIfChanged(const char* cfgFileName, const char* instrumentFolders) {
  // An unfinished last parse left the depth raised and counts as a change.
  int changed = IncludeDepth;
  changed += CopyIfDifferent(CfgFileName, sizeof CfgFileName, cfgFileName ? cfgFileName : "");
  changed +=
      CopyIfDifferent(InstrumentFolder, sizeof InstrumentFolder, instrumentFolders ? instrumentFolders : "");
  if (!changed) return 1;
  return ReadConfigurationFiles(this) == 0 ? 1 : 0;
}

VELMO_ENGINE_END
