// The configuration writer.
#include "programs/ondrel/config_writer.h"

#include <cstdio>
#include <cstring>

VELMO_ENGINE_BEGIN

namespace {

constexpr char kHeader[] = "#\r\n# Ondrel コンフィグレーションファイル\r\n#\r\n\r\n";

bool IsReaderDelimiter(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a'; }

void AppendNumber(std::string& out, const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// The options in the reader's own words; "pan" by number, which every value reads back as.
void AppendOptions(std::string& out, const BankEntry& e) {
  if (e.amp >= 0) AppendNumber(out, " amp=%d", e.amp);
  if (e.note >= 0) AppendNumber(out, " note=%d", e.note);
  if (e.pan >= 0) AppendNumber(out, " pan=%d", e.pan);
  if (e.envelopeMode == 0) out += " keep=env";
  if (e.envelopeMode == 1) out += " strip=env";
  if (e.loopMode == 0) out += " keep=loop";
  if (e.loopMode == 1) out += " strip=loop";
  // The reader has no word for keeping the tail; it is the patch's own behaviour.
  if (e.tailMode == 1) out += " strip=tail";
}

void AppendSet(std::string& out, const BankSet& set, const char* lineFormat) {
  for (int b = 0; b < 128; ++b) {
    const BankEntry* bank = set.banks[b];
    if (!bank) continue;
    AppendNumber(out, lineFormat, b);
    for (int p = 0; p < 128; ++p) {
      const BankEntry& e = bank[p];
      if (!e.patchName) continue;
      AppendNumber(out, "\t%d ", p);
      out += QuoteConfigToken(e.patchName);
      AppendOptions(out, e);
      out += "\r\n";
    }
    out += "\r\n";
  }
}

}  // namespace

std::string QuoteConfigToken(std::string_view name) {
  // A name the reader kept with its unclosed opening quote is written as it was read.
  bool quote = name.empty();
  for (char c : name) quote = quote || IsReaderDelimiter(c);
  if (!quote) return std::string(name);
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

const char* UnwritablePatchName(std::string_view name) {
  for (char c : name) {
    if (c == '"') return "音色ファイル名に \" は使えません";
    if (c == '\r' || c == '\n') return "音色ファイル名に改行は使えません";
  }
  return nullptr;
}

std::string BuildConfigurationText(const SynthEngine& engine) {
  const SynthState& st = engine.State;
  std::string out = kHeader;
  // The folders come first: the reader puts them on the search path before any patch of
  // the file is needed, and the last one is searched first, as in the file that was read.
  for (int i = 0; i < st.ConfigDirectoryCount; ++i) {
    out += "dir ";
    out += QuoteConfigToken(st.ConfigDirectories[i]);
    out += "\r\n";
  }
  if (st.DefaultName) {
    out += "default ";
    out += QuoteConfigToken(st.DefaultName);
    out += "\r\n";
  }
  if (st.ConfigDirectoryCount || st.DefaultName) out += "\r\n";
  AppendSet(out, st.ToneBanks, "bank %d\r\n");
  AppendSet(out, st.DrumSets, "drumset %d\r\n");
  return out;
}

VELMO_ENGINE_END
