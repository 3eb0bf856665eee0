// How the engine speaks to the user: levelled messages shown as boxes, the status text
// that follows the file name in the window title, and the title itself. Boxes and titles
// go to the process's message sink: standard error unless a user interface or a test
// installs its own.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr size_t kMessageLimit = 1024;  // output limit of the formatter, NUL included
constexpr size_t kTitleBytes = 784;

struct StandardErrorSink : MessageSink {
  void ShowBox(void*, const char* caption, const char* text) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }
  void SetTitle(void*, const char*) override {}
};

StandardErrorSink standardErrorSink;
std::atomic<MessageSink*> installedSink{nullptr};

MessageSink& Sink() {
  MessageSink* sink = installedSink.load(std::memory_order_acquire);
  return sink ? *sink : standardErrorSink;
}

// Appends as much of text as fits into dst[0..room) behind its first `used` bytes,
// cut on a character boundary.
size_t AppendCut(char* dst, size_t used, size_t room, const char* text) {
  if (!text || used + 1 >= room) return used;
  const size_t n = CutToCharBoundary(text, std::strlen(text), room - 1 - used);
  std::memcpy(dst + used, text, n);
  dst[used + n] = '\0';
  return used + n;
}

}  // namespace

// The texts seen in the current repeat scope of this thread; when it ends, each text held
// back is told once with its count.
struct RepeatedText {
  std::string text;
  int level;
  int count;
};
struct RepeatTable {
  std::vector<RepeatedText> texts;
  MessageRepeatScope::Teller tell;
  ~RepeatTable() {
    for (const RepeatedText& seen : texts) {
      const int held = seen.count - MessageRepeatScope::kShownRepeats;
      if (held <= 0) continue;
      const std::string line = seen.text + " (同じメッセージがさらに " + std::to_string(held) + " 回)";
      if (tell)
        tell(seen.level, line.c_str());
      else
        Engine.Message(seen.level, "%s", line.c_str());
    }
  }
};

namespace {
// Beyond this many different texts, new ones are shown as they come; the floods this
// guards against repeat one or a few texts.
constexpr size_t kTrackedTexts = 64;

}  // namespace

bool MessageRepeatAllows(int level, const char* text) {
  RepeatTable* table = ThreadScope<RepeatTable>::Active();
  if (!table) return true;
  for (RepeatedText& seen : table->texts) {
    if (seen.text == text) return ++seen.count <= MessageRepeatScope::kShownRepeats;
  }
  if (table->texts.size() < kTrackedTexts) table->texts.push_back({text, level, 1});
  return true;
}

MessageRepeatScope::MessageRepeatScope(Teller tell) {
  // Only the outermost scope tells the counts; a nested one keeps its teller.
  RepeatTable* table = ThreadScope<RepeatTable>::Active();
  if (table && !table->tell && tell && table->texts.empty()) table->tell = std::move(tell);
}
MessageRepeatScope::~MessageRepeatScope() = default;

struct QuietMessages {
  std::string first;
  bool any = false;
};

namespace {
// True when the text was kept by a quiet scope of this thread.
bool KeptQuietly(const char* text) {
  QuietMessages* quiet = ThreadScope<QuietMessages>::Active();
  if (!quiet) return false;
  if (!quiet->any) quiet->first = text ? text : "";
  quiet->any = true;
  return true;
}
}  // namespace

MessageQuietScope::MessageQuietScope() = default;
MessageQuietScope::~MessageQuietScope() = default;
std::string MessageQuietScope::First() const {
  const QuietMessages* quiet = ThreadScope<QuietMessages>::Active();
  return quiet ? quiet->first : std::string();
}

void SetMessageSink(MessageSink* sink) { installedSink.store(sink, std::memory_order_release); }

void SynthEngine::Message(int level, const char* format, ...) {
  if (MessageLevel <= 0) return;
  // One byte in front of the text, for the ':' that marks a warning in the status text.
  char buffer[1 + kMessageLimit];
  char* text = buffer + 1;
  va_list args;
  va_start(args, format);
  const int full = std::vsnprintf(text, kMessageLimit, format, args);
  va_end(args);
  if (full < 0) return;
  if (size_t(full) >= kMessageLimit) {
    // The formatter cut blindly; never leave half a character at the end.
    text[CutToCharBoundary(text, kMessageLimit - 1, kMessageLimit - 1)] = '\0';
  }
  if (MessageLevel < level) return;
  if (KeptQuietly(text)) return;
  if (!MessageRepeatAllows(level, text)) return;
  if (level == 2) {
    buffer[0] = ':';
    AppendStatus(buffer);
  }
  ErrorBox(text);
}

void SynthEngine::ErrorBox(const char* text) {
  if (MessageLevel < 0 || KeptQuietly(text)) return;
  Sink().ShowBox(OwnerWindow, velmo::Build::kName, text ? text : "");
}

const char* SynthEngine::AppendStatus(const char* text) {
  if (MessageLevel < 0 || !text) return StatusText;
  // The status text is read by the title timer without a lock: never scan past its room.
  const size_t used = strnlen(StatusText, sizeof StatusText - 1);
  const size_t add = std::strlen(text);
  if (used + add >= sizeof StatusText) return StatusText;  // all of it or nothing
  std::memcpy(StatusText + used, text, add);
  StatusText[used + add] = '\0';
  return StatusText;
}

void SynthEngine::UpdateTitle() {
  const char* name = DefaultTitle ? DefaultTitle : velmo::Build::kName;
  const ::PlayList& list = PlayList;
  if (list.list.count > 0 && list.current >= 0 && list.current < list.list.count &&
      list.list.items[list.current]) {
    const char* entry = list.list.items[list.current];
    // Reading the file's information refreshes the status text, song title and length.
    if (!PlayerThread.load()) PlayFile(entry, 0);
    const char* backslash = FindLastMbcsChar(entry, '\\');
    const char* slash = FindLastMbcsChar(entry, '/');
    const char* last = backslash;
    if (slash && (!last || slash > last)) last = slash;
    name = last ? last + 1 : entry;
  }

  char title[kTitleBytes];
  title[0] = '\0';
  char status[sizeof StatusText];
  std::memcpy(status, StatusText, sizeof status - 1);
  status[sizeof status - 1] = '\0';
  size_t used = AppendCut(title, 0, sizeof title, name);
  used = AppendCut(title, used, sizeof title, status);
  AppendCut(title, used, sizeof title, TitleSuffix);
  Sink().SetTitle(OwnerWindow, title);
}

VELMO_ENGINE_END
