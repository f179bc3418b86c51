/*
 * Finds the resource folder from the executable's location under /proc/self/exe, lets a non-empty
 * override set by setResourceFolder take precedence, and builds file paths and reads whole files
 * from that folder. The lookup result is cached on the first call made without an override, and
 * the mutex guards both the override and that first lookup.
 */
#include "platform/ResourceFolder.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {
std::mutex folderMutex;
std::string folderOverride;

std::string lookUp() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the executable's path cannot be read, the bare name "Resources" is returned, which
    // resolves against the working directory.
    if (ec) return "Resources";
    // Two parent steps go from /opt/app/bin/tool to /opt/app.
    fs::path parent = exe.parent_path().parent_path();
    fs::path beside = parent / "Resources";
    if (fs::is_directory(beside, ec)) return beside.string();
    fs::path installed = parent / "share" / "castorel-plugin-creator" / "Resources";
    if (fs::is_directory(installed, ec)) return installed.string();
    // When neither folder exists, the path beside the executable's folder is still returned.
    return beside.string();
}
} // namespace

std::string resourceFolder() {
    std::lock_guard<std::mutex> lock(folderMutex);
    if (!folderOverride.empty()) return folderOverride;
    // This is computed on the first call that finds no override and is kept for the rest of the
    // process, so clearing the override returns this cached value rather than running a fresh
    // lookup.
    static const std::string found = lookUp();
    return found;
}

void setResourceFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderMutex);
    folderOverride = folder;
}

std::string resourcePath(const std::string& fileName) { return (fs::path(resourceFolder()) / fileName).string(); }

bool readResourceText(const std::string& fileName, std::string& out) {
    std::ifstream in(resourcePath(fileName), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file still succeeds and leaves "" in out; on failure, out is left untouched.
    if (in.bad()) return false;
    out = ss.str();
    return true;
}
