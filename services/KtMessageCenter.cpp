/*
 * Queues messages from any thread and delivers them from a single-shot timer. addMsg appends under
 * queueLock and starts the timer only when it is not already armed. The timer callback takes
 * messages one at a time and clears armed under the same lock when it finds the queue empty, so
 * any post after that point arms a new run. Messages are handled outside the lock, so handlers may
 * post more, and those are delivered in the same run.
 */
#include "services/KtMessageCenter.h"

#include "platform/DebugLog.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "services/KtMessage.h"
#include "services/KtMessageListener.h"
#include "services/mLog.h"
#include "services/wKtLog.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

KtMessageCenter& KtMessageCenter::instance() {
    // Kept for the process; never destroyed, so late posts find it.
    static KtMessageCenter* centre = new KtMessageCenter();
    return *centre;
}

KtMessageCenter::KtMessageCenter() { init(); }

KtMessageCenter::~KtMessageCenter() = default;

void KtMessageCenter::init() {
    useDebuglog = false;
    delTimer = std::make_unique<Timer>();
    // The timer starts switched off with a zero period and fires only after addMsg puts it in
    // single mode.
    delTimer->setMode(Timer::Mode::Off);
    delTimer->setPeriod(0);
    delTimer->Action = [this] { sendMessagesTimerCallback(); };
}

void KtMessageCenter::addMsg(const std::shared_ptr<KtMessage>& msg, bool fromNetwork) {
    if (!msg) throw std::invalid_argument("KtMessageCenter.addMsg: no message");
    std::lock_guard<std::mutex> lock(queueLock);
    // Set under the lock before the message is queued, so the callback always sees the flag the
    // poster chose.
    msg->fromNetwork = fromNetwork;
    msgArr.push_back(msg);
    if (!armed) {
        armed = true;
        delTimer->setMode(Timer::Mode::Single);
    }
}

void KtMessageCenter::addListener(const std::shared_ptr<KtMessageListener>& listener) {
    // Duplicates are not checked: a listener added twice receives each message twice, and
    // removeListener takes out one entry per call.
    listeners.push_back(listener);
}

bool KtMessageCenter::removeListener(const std::shared_ptr<KtMessageListener>& listener) {
    if (listeners.empty()) {
        errorLog("Tried to remove listener from empty array", "Me.removeListener");
        return false;
    }
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end()) {
        errorLog("The listener to remove was not in the array", "me.removeListener");
        return false;
    }
    listeners.erase(it);
    return true;
}

bool KtMessageCenter::isAllMessagesSent() {
    std::lock_guard<std::mutex> lock(queueLock);
    return msgArr.empty();
}

int64_t KtMessageCenter::messagesLeftToSend() {
    std::lock_guard<std::mutex> lock(queueLock);
    return static_cast<int64_t>(msgArr.size());
}

void KtMessageCenter::errorLog(const std::string& text, const std::string& sender) {
    // Silent unless useDebuglog is set and a log window exists.
    if (!useDebuglog) return;
    if (wKtLog* window = wKtLog::instance()) window->log(text, sender);
}

void KtMessageCenter::sendMessagesTimerCallback() {
    // The listeners of this run: those registered when it starts. Listeners
    // that leave during the run stay alive and are still offered its messages.
    const auto snapshot = listeners;
    while (true) {
        std::shared_ptr<KtMessage> msg;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            if (msgArr.empty()) {
                armed = false;
                return;
            }
            // The message leaves the queue before it is handled, so messagesLeftToSend counts only
            // messages not yet started.
            msg = std::move(msgArr.front());
            msgArr.pop_front();
        }
        // A failing message is reported and does not hold back those behind it.
        try {
            // Message-box and log types never reach listeners, even listeners that listen for
            // them.
            if (msg->type == KtMessage::msgTypeMessageBox) {
                dialogs().messageBox(msg->getCommand());
            } else if (msg->type == KtMessage::msgTypeLog) {
                mLog::log(msg->getCommand(), msg->senderName, false);
            } else {
                // A listener that throws stops this message from reaching the listeners after it
                // in the snapshot; the next message starts again with the first listener.
                for (const auto& listener : snapshot)
                    if (listener->doYouListenForThis(msg->type)) listener->recieveMessage(msg);
            }
        } catch (const std::exception& e) {
            systemDebugLog(std::string("KtMessageCenter.sendMessagesTimerCallback:") + e.what());
        } catch (...) {
            systemDebugLog("KtMessageCenter.sendMessagesTimerCallback:unknown exception");
        }
    }
}
