#include "platform/Cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// The CPUs of the calling thread's affinity mask.
int affinityCpus() {
#if defined(__linux__)
    // The set must be as large as the kernel's (sched_getaffinity refuses a
    // smaller one), which may hold more than CPU_SETSIZE CPUs.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return std::max(1, count);
        if (error != EINVAL) break;
    }
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// A small file's text; empty when it cannot be read.
std::string fileText(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "re")) {
        char block[512];
        for (size_t got; (got = std::fread(block, 1, sizeof(block), file)) > 0;) text.append(block, got);
        std::fclose(file);
    }
    return text;
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A whole decimal number, nothing else but blanks around it.
std::optional<int64_t> number(std::string_view s) {
    s = trimmed(s);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The whole CPUs a quota of `quota` per `period` gives, rounded up; none (0)
// for no quota ("max", -1) or what does not read as one.
int64_t quotaCpus(std::optional<int64_t> quota, std::optional<int64_t> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
    return *quota / *period + (*quota % *period != 0 ? 1 : 0);
}

// cgroup v2's cpu.max: "<quota> <period>", the quota "max" for none.
int64_t cpuMaxCpus(std::string_view text) {
    text = trimmed(text);
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return 0;
    return quotaCpus(number(text.substr(0, space)), number(text.substr(space + 1)));
}

} // namespace

int processCpus(int affinityCpus, std::string_view procSelfCgroup,
                const std::function<std::string(const std::string& path)>& readFile) {
    const std::string root = "/sys/fs/cgroup";
    int64_t limit = 0; // none
    const auto bound = [&limit](int64_t cpus) {
        if (cpus > 0 && (limit == 0 || cpus < limit)) limit = cpus;
    };
    // The cgroup and those above it: a quota of any of them bounds it. (A
    // container that sees its own cgroup as the root of the mount, but the
    // whole path in /proc/self/cgroup, finds its quota at the root.)
    const auto eachLevel = [](std::string path, const std::function<void(const std::string&)>& read) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        for (;;) {
            read(path);
            if (path.empty()) return;
            path.erase(path.rfind('/'));
        }
    };
    // Lines "<hierarchy>:<controllers>:<path>"; cgroup v2's is "0::<path>".
    while (!procSelfCgroup.empty()) {
        const size_t lineEnd = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
        const std::string_view line = procSelfCgroup.substr(0, lineEnd);
        procSelfCgroup.remove_prefix(std::min(lineEnd + 1, procSelfCgroup.size()));
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(trimmed(line.substr(second + 1)));
        if (path.empty() || path.front() != '/') continue;
        if (line.substr(0, first) == "0" && controllers.empty()) {
            eachLevel(path, [&](const std::string& level) {
                bound(cpuMaxCpus(readFile(root + level + "/cpu.max")));
            });
            continue;
        }
        bool cpu = false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const size_t comma = std::min(rest.find(','), rest.size());
            cpu = cpu || rest.substr(0, comma) == "cpu";
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
        if (!cpu) continue;
        // Mounted under the name of its controllers ("cpu,cpuacct"), with a
        // link named "cpu" beside it, or as "cpu" alone.
        std::vector<std::string> mounts{root + "/cpu"};
        if (controllers != "cpu") mounts.push_back(root + "/" + std::string(controllers));
        for (const std::string& mount : mounts)
            eachLevel(path, [&](const std::string& level) {
                bound(quotaCpus(number(readFile(mount + level + "/cpu.cfs_quota_us")),
                                number(readFile(mount + level + "/cpu.cfs_period_us"))));
            });
    }
    const int cpus = std::max(1, affinityCpus);
    return limit > 0 && limit < cpus ? int(limit) : cpus;
}

int processCpus() { return processCpus(affinityCpus(), fileText("/proc/self/cgroup"), fileText); }
