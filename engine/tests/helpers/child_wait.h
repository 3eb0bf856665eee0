// Waiting for a program a test started: the end within a time, else the program is killed,
// so that no test leaves a process behind or hangs on one.
#pragma once
#include <sys/types.h>

// The child's exit code, 128 + the signal that ended it, or -1 when it did not end within
// timeoutMs (it is killed and reaped then) or is no child of this process.
int WaitForChild(pid_t pid, int timeoutMs);
