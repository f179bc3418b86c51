#pragma once

// While in scope, libxml2 cannot grow a buffer whose content begins with a
// given marker beyond a given size: the parser runs out of memory in the
// middle of the text node that starts with it, and stops there. Other
// allocations go on as ever.

#include <libxml/xmlmemory.h>

#include <cstddef>
#include <cstring>
#include <string>

class FailingXmlGrowth {
public:
    FailingXmlGrowth(std::string marker, std::size_t limit) {
        xmlMemGet(&mFree, &mMalloc, &state().realloc, &mStrdup);
        state().marker = std::move(marker);
        state().limit = limit;
        xmlMemSetup(mFree, mMalloc, failingRealloc, mStrdup);
    }
    ~FailingXmlGrowth() { xmlMemSetup(mFree, mMalloc, state().realloc, mStrdup); }
    FailingXmlGrowth(const FailingXmlGrowth&) = delete;
    FailingXmlGrowth& operator=(const FailingXmlGrowth&) = delete;

private:
    struct State {
        std::string marker;
        std::size_t limit = 0;
        xmlReallocFunc realloc = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void* failingRealloc(void* p, std::size_t size) {
        const std::string& m = state().marker;
        if (p && size > state().limit && std::strncmp(static_cast<const char*>(p), m.c_str(), m.size()) == 0)
            return nullptr;
        return state().realloc(p, size);
    }

    xmlFreeFunc mFree = nullptr;
    xmlMallocFunc mMalloc = nullptr;
    xmlStrdupFunc mStrdup = nullptr;
};
