#include "platform/Cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

// The count is read where memory may have run out (a large block taken or
// grown): it allocates nothing from the heap. Files are read into buffers on
// the stack and paths are built there.

namespace {

// The CPUs of the calling thread's affinity mask.
int affinityCpus() {
#if defined(__linux__)
    // A set on the stack, where the kernel's holds no more CPUs than it.
    cpu_set_t own;
    CPU_ZERO(&own);
    if (sched_getaffinity(0, sizeof own, &own) == 0) return std::max(1, CPU_COUNT(&own));
    // The set must be as large as the kernel's (sched_getaffinity refuses a
    // smaller one), which may hold more than CPU_SETSIZE CPUs. (Such a set
    // comes from malloc, which answers null when refused.)
    for (int cpus = 2 * CPU_SETSIZE; errno == EINVAL && cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return std::max(1, count);
        errno = error;
    }
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The first bytes of a file, up to a buffer's size; empty when it cannot be
// read.
std::string_view readInto(const char* path, char* buffer, size_t size) {
#if defined(__linux__)
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n > 0) got += size_t(n);
        else if (n == 0 || errno != EINTR) break;
    }
    close(fd);
    return {buffer, got};
#else
    (void)path;
    (void)buffer;
    (void)size;
    return {};
#endif
}

// A path put together in a buffer of its own. One too long for it is
// unusable and reads as a file that cannot be read.
class Path {
public:
    Path() { mText[0] = '\0'; }
    Path& operator<<(std::string_view part) {
        if (part.size() >= sizeof(mText) - mSize) {
            mFits = false;
        } else {
            std::memcpy(mText + mSize, part.data(), part.size());
            mSize += part.size();
            mText[mSize] = '\0';
        }
        return *this;
    }
    bool fits() const { return mFits; }
    const char* text() const { return mText; }

private:
    char mText[4096];
    size_t mSize = 0;
    bool mFits = true;
};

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

// Calls `read` for a cgroup's path and each above it, up to the root ("").
template <class Read> void eachLevel(std::string_view path, const Read& read) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    for (;;) {
        read(path);
        if (path.empty()) return;
        path = path.substr(0, path.rfind('/'));
    }
}

// The count from what was read. `readFile(path)` gives the text of the file
// at the full path `path`, empty when it cannot be read; the text stays
// valid until the next call.
template <class ReadFile> int cpusFrom(int affinity, std::string_view procSelfCgroup, const ReadFile& readFile) {
    constexpr std::string_view root = "/sys/fs/cgroup";
    int64_t limit = 0; // none
    const auto bound = [&limit](int64_t cpus) {
        if (cpus > 0 && (limit == 0 || cpus < limit)) limit = cpus;
    };
    const auto fileText = [&readFile](const Path& path) {
        return path.fits() ? readFile(path.text()) : std::string_view();
    };
    // Lines "<hierarchy>:<controllers>:<path>"; cgroup v2's is "0::<path>".
    // The cgroup and those above it: a quota of any of them bounds it. (A
    // container that sees its own cgroup as the root of the mount, but the
    // whole path in /proc/self/cgroup, finds its quota at the root.)
    while (!procSelfCgroup.empty()) {
        const size_t lineEnd = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
        const std::string_view line = procSelfCgroup.substr(0, lineEnd);
        procSelfCgroup.remove_prefix(std::min(lineEnd + 1, procSelfCgroup.size()));
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = trimmed(line.substr(second + 1));
        if (path.empty() || path.front() != '/') continue;
        if (line.substr(0, first) == "0" && controllers.empty()) {
            eachLevel(path, [&](std::string_view level) {
                Path file;
                file << root << level << "/cpu.max";
                bound(cpuMaxCpus(fileText(file)));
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
        const auto readQuotas = [&](std::string_view mount) {
            eachLevel(path, [&](std::string_view level) {
                Path quotaFile, periodFile;
                quotaFile << root << "/" << mount << level << "/cpu.cfs_quota_us";
                periodFile << root << "/" << mount << level << "/cpu.cfs_period_us";
                const std::optional<int64_t> quota = number(fileText(quotaFile));
                bound(quotaCpus(quota, number(fileText(periodFile))));
            });
        };
        readQuotas("cpu");
        if (controllers != "cpu") readQuotas(controllers);
    }
    const int cpus = std::max(1, affinity);
    return limit > 0 && limit < cpus ? int(limit) : cpus;
}

} // namespace

int processCpus(int affinityCpus, std::string_view procSelfCgroup,
                const std::function<std::string(const std::string& path)>& readFile) {
    std::string text;
    return cpusFrom(affinityCpus, procSelfCgroup, [&](const char* path) -> std::string_view {
        text = readFile(path);
        return text;
    });
}

int processCpus() {
    // Only whole lines of the cgroup's file count; its lines are short and
    // few, far fewer than the buffer holds.
    char cgroup[16384];
    std::string_view lines = readInto("/proc/self/cgroup", cgroup, sizeof cgroup);
    if (lines.size() == sizeof cgroup) lines = lines.substr(0, lines.rfind('\n') + 1);
    char file[256];
    return cpusFrom(affinityCpus(), lines,
                    [&file](const char* path) { return readInto(path, file, sizeof file); });
}
