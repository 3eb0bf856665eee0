// platform/base: the small services every program of the suite expects from the system:
// Windows-style last error, the wrapping millisecond clock, the code-page helper, paths,
// private-profile ini files, the executable's folder, priorities and the rounding mode.
// Every function may be called from any thread unless its comment says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- last error ------------------------------------------------------------------
// Thread-local, Windows-style codes. Every errno is mapped to one (ENOENT 2, ENOTDIR 3,
// EACCES 5, EBADF 6, ENOSPC 112, EROFS 19, ...; one without a fitting code is
// ERROR_GEN_FAILURE), so a raw errno never reads as an unrelated Windows code.
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_CRC = 23;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t ERROR_ARITHMETIC_OVERFLOW = 534;
constexpr uint32_t ERROR_FILE_INVALID = 1006;
constexpr uint32_t ERROR_FILE_CORRUPT = 1392;
constexpr uint32_t ERROR_TIMEOUT = 1460;
constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
uint32_t GetLastError();
void SetLastError(uint32_t code);
uint32_t ErrorFromErrno(int err);
void SetLastErrorFromErrno();  // from the current errno

// ---- clock -------------------------------------------------------------------------
// One wrapping 32-bit millisecond count from CLOCK_MONOTONIC, the same in every process.
uint32_t timeGetTime();
uint32_t GetTickCount();
void timeBeginPeriod(uint32_t);  // nothing to do on Linux
void timeEndPeriod(uint32_t);
void Sleep(uint32_t ms);  // Sleep(0) yields
// Tests replace the clock; null restores the real one.
using ClockFunction = uint32_t (*)();
void SetClockForTesting(ClockFunction clock);

// ---- code page ---------------------------------------------------------------------
// Strings are bytes in the active code page: UTF-8, or CP932 when the locale says so.
enum class CodePage { Utf8, Cp932 };
CodePage ActiveCodePage();
void SetActiveCodePageForTesting(CodePage page);
// True when c starts a multibyte character in the active code page (a CP932 lead byte,
// or a UTF-8 sequence start). ASCII bytes are never lead bytes.
bool IsLeadByte(unsigned char c);
// Bytes of the character at p (at least 1; never steps over a terminating NUL).
size_t CharLength(const char* p);
// Bytes that a character starting with byte c takes (1 for bytes that start no multibyte
// character), for readers that see text one byte at a time.
size_t LeadByteLength(unsigned char c);
// The largest length <= maxBytes that ends on a character boundary of text[0..len).
size_t CutToCharBoundary(const char* text, size_t len, size_t maxBytes);
// Text from a file shown to the user: kept when valid UTF-8, else decoded as CP932,
// else as Latin-1; a CP932 reading made only of second-level kanji and rarer characters
// is taken for Latin-1 (accented letters). Result is UTF-8.
std::string DecodeForDisplay(std::string_view bytes);
// UTF-8 text in CP932; false when it has a character CP932 does not have.
bool EncodeCp932(std::string_view utf8, std::string& out);

// ---- thread scopes -----------------------------------------------------------------
// State that lives for the length of the outermost of nested scopes on one thread: the
// outermost scope makes it, inner ones use the same, and it goes when the outermost one
// ends (no longer active while it is destroyed). State may be incomplete where a scope is
// declared; scopes are made and ended where it is complete.
template <class State>
class ThreadScope {
 public:
  ThreadScope() : owner_(active_ == nullptr) {
    if (owner_) active_ = new State;
  }
  ~ThreadScope() {
    if (!owner_) return;
    State* state = active_;
    active_ = nullptr;
    delete state;
  }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
  static State* Active() { return active_; }

 private:
  static inline thread_local State* active_ = nullptr;
  bool owner_;
};

// ---- paths -------------------------------------------------------------------------
// '/' is the separator; a '\' read from a file is a separator too.
std::string NormalizeSeparators(std::string_view path);
bool IsAbsolutePath(std::string_view path);
std::string JoinPath(std::string_view folder, std::string_view name);
// The absolute form of a name, with "." and ".." taken out, as the system would show it: a
// relative name is taken from the current folder (as given when that cannot be read); an
// empty name stays empty.
std::string FullPathOf(std::string_view name);
// Returns the path as it exists on disk: as written when it exists, else resolved again
// component by component ignoring case. Empty when nothing matches.
std::string ResolvePathIgnoringCase(std::string_view path);
// While one lives on a thread, ResolvePathIgnoringCase on that thread reads each folder's
// listing once and answers from it: a load that looks up thousands of names in the same
// folders lists each folder once, not once per name. Files made or removed meanwhile are
// not seen until the outermost scope ends. Scopes nest; the outermost one owns the cache.
struct ListingCache;
class DirectoryListingScope {
 public:
  DirectoryListingScope();
  ~DirectoryListingScope();

 private:
  ThreadScope<ListingCache> scope_;
};
std::string ExecutablePath();    // /proc/self/exe
std::string CurrentDirectory();  // empty when it cannot be read
// The folder of the executable at the path; a last folder whose name begins with "Debug"
// or "Release" is skipped. ProgramFolder() is that of this process's executable.
std::string ProgramFolderOf(std::string_view executablePath);
std::string ProgramFolder();
// The executable's file name without its extension (a dot in a folder's name is none).
std::string ProgramNameOf(std::string_view executablePath);
// <folder>/<name>.ini when that folder is writable, else $XDG_CONFIG_HOME/velmo/<name>.ini
// (created on demand; a relative XDG_CONFIG_HOME is ignored for ~/.config). The folder
// defaults to the executable's.
// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::string ConfigHome();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::string DataHome();
// The system folders that drivers are installed into, per user under the data folder so
// that installing needs no root: <data>/velmo/windows/system32 for the 64-bit libraries
// and <data>/velmo/windows/SysWOW64 for the 32-bit ones. Not created here.
std::string SystemFolder();
std::string SystemWow64Folder();
std::string IniPathFor(std::string_view programName, std::string_view folder);
std::string IniPathFor(std::string_view programName);
// Opens a file to read only when it is a regular file: a FIFO, a device or a folder of
// that name is refused with EACCES (read as ERROR_ACCESS_DENIED) and never blocks the
// caller. flags are open's (O_RDONLY, O_NOFOLLOW...); O_CLOEXEC is added. -1 with errno
// set on failure.
int OpenRegularFile(const char* path, int flags);

// ---- private-profile ini files -------------------------------------------------------
// Windows semantics: case-insensitive sections and keys, defaults, integers from leading
// digits; a write keeps every other line and goes to a temporary file renamed into place
// under an advisory lock.
uint32_t GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file);
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* out,
                                  uint32_t size, const char* file);
// value null deletes the key; key null deletes the section.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);

// ---- whole files -----------------------------------------------------------------
// Writes all of the bytes, going on after short writes; false with errno set.
bool WriteAll(int fd, std::string_view bytes);
// The file afterwards holds the bytes with the mode: they are written to a temporary file
// beside it that is renamed over the name, so a reader sees the old or the new file whole
// and a failure leaves the old one. False with errno set.
bool ReplaceFileWith(const std::string& file, std::string_view bytes, unsigned mode);
// The permissions this user's new files get: 0666 less the umask.
unsigned NewFileMode();
// The permissions a file written anew at the name should have, so that a save through a
// temporary file looks like a write in place: those of the file there now, or NewFileMode()
// for a name not yet taken.
unsigned ReplacementMode(const std::string& file);
// mkstemp on the pattern (its last six characters "XXXXXX"), the file then given the mode
// (mkstemp's own is 0600). The open descriptor, or -1 with errno set and nothing left behind.
int MakeTemporaryFile(std::string& pattern, unsigned mode);

// ---- priorities and rounding -------------------------------------------------------
enum ThreadPriority {
  THREAD_PRIORITY_IDLE = -15,
  THREAD_PRIORITY_LOWEST = -2,
  THREAD_PRIORITY_BELOW_NORMAL = -1,
  THREAD_PRIORITY_NORMAL = 0,
  THREAD_PRIORITY_ABOVE_NORMAL = 1,
  THREAD_PRIORITY_HIGHEST = 2,
  THREAD_PRIORITY_TIME_CRITICAL = 15,
};
// Best effort (setpriority on the thread id); a refusal is not an error.
void SetCurrentThreadPriority(int priority);
// The engine's truncating rounding mode, set at start and in every engine thread.
void SetFpuChopRounding();

// ---- global memory blocks ----------------------------------------------------------
// The movable blocks that the clipboard takes and gives: a block is a handle that is locked
// to get at its bytes. A block given to the clipboard belongs to the clipboard from then on.
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
constexpr uint32_t GMEM_FIXED = 0x0, GMEM_MOVEABLE = 0x2, GMEM_ZEROINIT = 0x40, GMEM_DDESHARE = 0x2000;
// Null when the memory cannot be had; the bytes start zeroed.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);  // false once no lock is left
size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success
