#include "platform/SaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(SaveFileError* error, int code, std::string text = {}) {
    if (error) {
        error->code = code;
        error->text = text.empty() ? std::system_category().message(code) : std::move(text);
    }
    return false;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file they name, also when that file does not
// exist yet. False (errno set) for a loop or an unreadable link.
bool followLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // Anything lstat cannot see is left to the writing steps to report.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) >= target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        path = !target.empty() && target[0] == '/' ? target : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// An unused hidden name beside `target`, trying `use` on candidates until it
// fails with something other than EEXIST. The result of the last try.
template <typename Use>
int withFreshName(const std::string& target, std::string& name, Use use) {
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<unsigned long long>(::getpid())};
    // Short enough that the longest allowed file name still leaves room.
    const std::string stem = folderOf(target) + "/." + nameOf(target).substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        name = stem + suffix;
        const int result = use(name);
        if (result >= 0 || errno != EEXIST) return result;
    }
    errno = EEXIST;
    return -1;
}

// Opens a new, empty file for writing in the folder of `target`; the
// process's file-creation mask applies, as for any new file. Where the system
// can, the file has no name until it is complete, so a process that dies
// while writing leaves nothing behind; otherwise `temporary` names it.
int createTemporary(const std::string& target, std::string& temporary) {
    temporary.clear();
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // File systems and kernels without unnamed files say so in one of these ways.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
#endif
    return withFreshName(target, temporary, [](const std::string& name) {
        return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
}

// Gives the complete unnamed file open as `fd` a hidden name beside `target`.
bool nameTemporary(int fd, const std::string& target, std::string& temporary) {
    const std::string open = "/proc/self/fd/" + std::to_string(fd);
    return withFreshName(target, temporary, [&](const std::string& name) {
               return ::linkat(AT_FDCWD, open.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
           }) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool saveFileReplacing(const std::string& path, std::string_view bytes, SaveFileError* error) {
    if (path.empty()) return fail(error, ENOENT, "No file name given");
    std::string target = path;
    if (!followLinks(target)) return fail(error, errno);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) return fail(error, EISDIR);
        // A file the user may not write is not replaced behind their back.
        if (::access(target.c_str(), W_OK) != 0) return fail(error, errno);
    }

    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) return fail(error, errno);
    auto abandon = [&](int code, bool open) {
        if (open) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
        return fail(error, code);
    };
    // The old file's read, write and execute permissions carry over; where
    // they cannot be set, the new file keeps the ordinary ones.
    if (exists) (void)::fchmod(fd, old.st_mode & 0777);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) return abandon(errno, true);
    if (temporary.empty() && !nameTemporary(fd, target, temporary)) {
        const int code = errno;
        temporary.clear();
        return abandon(code, true);
    }
    if (::close(fd) != 0) return abandon(errno, false);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno, false);
    return true;
}

bool saveFileReplacing(const std::string& path, std::string_view bytes, std::string* error) {
    SaveFileError why;
    if (saveFileReplacing(path, bytes, &why)) return true;
    if (error) *error = why.text;
    return false;
}
