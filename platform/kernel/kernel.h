// platform/kernel: threads, local events and locks, the process's priority class,
// (named_objects.h) the named mappings, events and semaphores shared between processes,
// and (processes.h) detached starts, run-time libraries and the cross-process lock.
#pragma once
#include "platform/kernel/named_objects.h"
#include "platform/kernel/process_priority.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/threads.h"
