// Named file mappings, events and semaphores shared between the processes of one user,
// and process handles to wait on. Any thread may use a handle; whoever created or opened
// it closes it with CloseHandle. Objects are per user (mode 0600) and 32-bit and 64-bit
// processes share them. An object lives while some process holds a handle or a view of
// it; a process that dies releases what it held, so a crash never blocks the next start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/base.h"

constexpr uint32_t ERROR_TOO_MANY_POSTS = 298;

struct KernelObject;
using HANDLE = KernelObject*;

// ---- events and semaphores ---------------------------------------------------------
// Create* opens the object when it already exists (last error ERROR_ALREADY_EXISTS, the
// given initial state ignored) and creates it otherwise (last error 0). A null or empty
// name makes an unnamed object of this process. A name of another kind of object fails
// with ERROR_INVALID_HANDLE. Open* fails with ERROR_FILE_NOT_FOUND when nobody holds it.
HANDLE CreateEventA(bool manualReset, bool initialState, const char* name);
HANDLE OpenEventA(const char* name);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

HANDLE CreateSemaphoreA(int32_t initialCount, int32_t maximumCount, const char* name);
HANDLE OpenSemaphoreA(const char* name);
// Fails with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
bool ReleaseSemaphore(HANDLE semaphore, int32_t releaseCount, int32_t* previousCount);

// ---- file mappings -----------------------------------------------------------------
// Memory backed by no file, zeroed when created. An existing mapping keeps its size.
HANDLE CreateFileMappingA(uint32_t size, const char* name);
HANDLE OpenFileMappingA(const char* name);
// The mapping's size in bytes (0 for anything else). Check it before trusting a record
// that another process laid out.
size_t GetMappingSize(HANDLE mapping);
// Maps bytes (0: the whole mapping) read-write. The view keeps the mapping alive after
// its handle is closed, until UnmapViewOfFile.
void* MapViewOfFile(HANDLE mapping, size_t bytes);
bool UnmapViewOfFile(const void* view);
// True once another process cut the mapping short under the view: from the moment it
// happened the view reads zeroes (instead of the process dying of SIGBUS), so whoever
// reads a record from a view checks this after reading and drops what it read.
bool MappingLost(const void* view);
// False when the mapping's object is now shorter than the mapping (another process cut it),
// whether or not any view of it was touched since.
bool MappingIntact(HANDLE mapping);

// ---- processes ---------------------------------------------------------------------
// A handle to query and wait on a running process; a later process that reuses the id
// is never taken for it. Null with ERROR_INVALID_PARAMETER when no such process exists.
HANDLE OpenProcess(uint32_t processId);
// STILL_ACTIVE while it runs; afterwards its exit status when it was our child, else 0.
bool GetExitCodeProcess(HANDLE process, uint32_t* exitCode);

// ---- waits -------------------------------------------------------------------------
// WAIT_OBJECT_0 (taking the event or one count of the semaphore), WAIT_TIMEOUT or
// WAIT_FAILED. A process handle is signalled once the process has ended.
uint32_t WaitForSingleObject(HANDLE object, uint32_t milliseconds);
// Any of several objects: WAIT_OBJECT_0 + the index of the first signalled one. Waiting
// for all at once is not offered (ERROR_INVALID_PARAMETER).
uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* objects, bool waitAll, uint32_t milliseconds);

bool CloseHandle(HANDLE object);

// The file that backs the calling user's object of that name, in the user's folder
// ($XDG_RUNTIME_DIR/velmo, else /dev/shm/velmo-<uid>); empty for a name that is not
// valid. For messages that tell which object could not be used, and for tests. A folder
// that is not the user's own (owner or mode) fails every create and open with
// ERROR_ACCESS_DENIED.
std::string NamedObjectPath(const char* name);
// Whether the user's folder of objects is usable (made if missing, the user's own and
// private); *folder gets its path either way, for the message that says it is not.
bool NamedObjectFolderUsable(std::string* folder);
// The same path for a file of another kind that lives beside the objects (a socket), with
// the folder made and checked first; empty when the name is not valid or the folder is not
// the user's own.
std::string UserObjectFile(const char* name);
