// platform/kernel: threads, local events and locks, the process's priority class, and
// (named_objects.h) the named mappings, events and semaphores shared between processes.
#pragma once
#include "platform/kernel/named_objects.h"
#include "platform/kernel/process_priority.h"
#include "platform/kernel/threads.h"
