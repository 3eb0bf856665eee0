// platform/kernel: threads, local events and locks, the process's priority class,
// (named_objects.h) the named mappings, events and semaphores shared between processes,
// (processes.h) detached starts, run-time libraries and the cross-process lock, and
// (volumes.h) the drives from the mount table.
#pragma once
#include "platform/kernel/named_objects.h"
#include "platform/kernel/process_priority.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/volumes.h"
