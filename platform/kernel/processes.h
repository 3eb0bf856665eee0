// Starting programs and loading libraries: a detached start of another program (the
// caller never waits for it and never has to reap it), the libraries a program loads at
// run time with explicit load and free calls, and a lock shared by the processes of the
// user that the kernel lets go of when its holder dies. Any thread may call these.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_DLL_INIT_FAILED = 1114;

// Starts argv[0] (a path; no search, no shell) with the given arguments, detached by a
// double fork: the program runs in a session of its own, is nobody's child here and gets
// no descriptor of this process (its standard three are the null device). Its process id goes to
// *processId. False with the last error set when the program could not be started.
bool StartDetachedProcess(const std::vector<std::string>& argv, uint32_t* processId);

// ---- libraries -------------------------------------------------------------------
// A library's entry runs from these calls, never from ELF constructors: LoadLibraryA
// calls the library's exported `DllMain` with DLL_PROCESS_ATTACH the first time the
// process loads it, and refuses the load (null) when that answers 0; FreeLibrary calls
// it with DLL_PROCESS_DETACH when the last load is freed. A library without `DllMain`
// loads as it is.
struct LoadedModule;
using HMODULE = LoadedModule*;
constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;
// The entry takes the module as an untyped pointer: a library defines it without this
// header's types, and a call must go through the very type the library defined.
using DllEntryFunction = int (*)(void* module, uint32_t reason, void* reserved);

// A name without '/' goes through the dynamic loader's search (the program's run path
// included); a path is taken as it is.
HMODULE LoadLibraryA(const char* file);
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
// The path of the library (or program) that holds the given code or data address.
std::string ModulePathOf(const void* address);

// ---- cross-process lock ----------------------------------------------------------
// An exclusive lock of the user's, by name. The kernel drops it when the holding process
// ends in any way, so a crash never leaves it taken.
class NamedLock {
 public:
  explicit NamedLock(const char* name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  // Waits at most milliseconds (INFINITE without limit); true when held.
  bool Lock(uint32_t milliseconds);
  void Unlock();

 private:
  int fd_ = -1;
  bool held_ = false;
};
