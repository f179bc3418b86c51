/*
 * Enters the owner's line manager lock on construction and unlocks that same entered mutex on
 * destruction.
 */
#include "textmodel/LinesLock.h"

#include "textmodel/LineManager.h"
#include "textmodel/LinesOwner.h"

#include <stdexcept>

LinesLock::LinesLock(LinesOwner* owner) {
    if (!owner) throw std::invalid_argument("LinesLock: no editor");
    std::shared_ptr<LineManager> lines = owner->private_lines();
    mEntered = lines->enterLinesLock();
    mLineMgr = std::move(lines);
}

LinesLock::~LinesLock() {
    if (mEntered) mEntered->unlock();
}
