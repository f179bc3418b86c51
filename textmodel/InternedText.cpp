#include "textmodel/InternedText.h"

#include <mutex>
#include <unordered_set>

namespace {

struct Pool {
    std::mutex mutex;
    std::unordered_set<std::string> texts; // nodes never move or go away
};

// Never destroyed: interned texts may be read during process exit.
Pool& pool() {
    static Pool* p = new Pool();
    return *p;
}

} // namespace

const std::string& InternedText::emptyText() {
    static const std::string* e = new std::string();
    return *e;
}

const std::string& InternedText::intern(std::string_view value) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return *p.texts.emplace(value).first;
}
