// The process's priority class, kept best effort on Linux as a nice value: the high class is
// a lower nice value, which the system may refuse (not an error).
#pragma once
#include <cstdint>

constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;
constexpr uint32_t HIGH_PRIORITY_CLASS = 0x80;

uint32_t GetPriorityClass();
bool SetPriorityClass(uint32_t priorityClass);
