#pragma once

#include <functional>
#include <string>
#include <string_view>

// The CPUs the process may run on: those of the calling thread's affinity
// mask (which the threads it starts inherit), no more than a CPU quota of
// its cgroup allows (rounded up to whole CPUs). Allocates nothing from the
// heap: it is read where memory may have run out.
int processCpus();
// The same from what was read: the CPUs of the affinity mask, the text of
// /proc/self/cgroup, and a reader of the cgroup files that leads to (full
// paths under /sys/fs/cgroup; empty for a file that cannot be read). The
// quotas of the process's cgroup and of those above it count (cgroup v2's
// cpu.max, v1's cpu.cfs_quota_us and cpu.cfs_period_us).
int processCpus(int affinityCpus, std::string_view procSelfCgroup,
                const std::function<std::string(const std::string& path)>& readFile);
