#include "platform/XClipboard.h"

#include "platform/Utf.h"

#include <QString>
#include <QUrl>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeWithFree>;
template <class T>
using Reply = std::unique_ptr<T, FreeWithFree>;

// How long the thread waits for an owner's formats when no paste waits.
constexpr std::chrono::milliseconds kFormatsPatience{5000};
// The most asked of a property in one read, in 32-bit units (16 MB).
constexpr uint32_t kReadUnits = 4u << 20;

// Text as Qt's clipboard gives it: one character of code 0 that ends the
// data is the owner's terminator, not text.
std::string withoutTerminator(std::string bytes) {
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

// UTF-8, each malformed byte replaced by U+FFFD, as Qt's clipboard does.
std::string fromUtf8(std::string bytes) {
    bytes = withoutTerminator(std::move(bytes));
    if (scanUtf8(bytes).valid) return bytes;
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

std::string fromLatin1(const std::string& raw) {
    const std::string bytes = withoutTerminator(raw);
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The addresses of a text/uri-list as Qt's clipboard gives them for text:
// one address alone, or each followed by a line break.
std::string fromUriList(const std::string& bytes) {
    std::vector<QString> addresses;
    std::size_t start = 0;
    const std::string list = withoutTerminator(bytes);
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::size_t last = end;
        if (last > start && list[last - 1] == '\r') --last;
        if (last > start)
            addresses.push_back(
                QUrl(QString::fromUtf8(list.data() + start, qsizetype(last - start))).toDisplayString());
        start = end + 1;
    }
    if (addresses.size() == 1) return addresses.front().toStdString();
    std::string out;
    for (const QString& a : addresses) out += a.toStdString() + '\n';
    return out;
}

// Counts the characters of a text as its bytes come, piece by piece, as the
// reader will get it: exactly for well-formed text, and never more than it
// will hold. A carriage return with a line feed after it is one character;
// a character of code 0 that ends the data is the owner's terminator, not
// text; a malformed UTF-8 byte that starts no character is not counted
// (the conversion may make a character of it); an address list counts the
// addresses its complete lines show, and their line breaks once there are
// two of them.
class CharacterCount {
public:
    enum class Form { Utf8, Latin1, Addresses };
    explicit CharacterCount(Form form) : mForm(form) {}

    void add(std::string_view bytes) {
        if (mForm == Form::Addresses) return addAddresses(bytes);
        const bool everyByte = mForm == Form::Latin1;
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            // A code 0 counts once something follows it.
            if (mEndingZero) {
                ++mCount;
                mEndingZero = false;
            }
            if (b == 0)
                mEndingZero = true;
            else if (!(b == '\n' && mLast == '\r') && (everyByte || (b & 0xC0) != 0x80))
                ++mCount;
            mLast = b;
        }
    }
    std::size_t count() const { return mCount; }

private:
    void addAddresses(std::string_view bytes) {
        for (;;) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                mLine.append(bytes);
                return;
            }
            mLine.append(bytes.substr(0, end));
            bytes.remove_prefix(end + 1);
            if (!mLine.empty() && mLine.back() == '\r') mLine.pop_back();
            if (!mLine.empty()) {
                const QString shown = QUrl(QString::fromUtf8(mLine.data(), qsizetype(mLine.size()))).toDisplayString();
                for (qsizetype i = 0; i < shown.size(); ++i)
                    if (!(shown[i].isLowSurrogate() && i > 0 && shown[i - 1].isHighSurrogate())) ++mShown;
                ++mAddresses;
                mCount = mShown + (mAddresses > 1 ? mAddresses : 0);
            }
            mLine.clear();
        }
    }

    Form mForm;
    std::size_t mCount = 0;
    unsigned char mLast = 0;
    bool mEndingZero = false;
    // Addresses: the line still coming, and what the lines before it show.
    std::string mLine;
    std::size_t mShown = 0, mAddresses = 0;
};

XClipboard::Read noAnswer() {
    XClipboard::Read r;
    r.outcome = XClipboard::Read::Outcome::NoAnswer;
    return r;
}

} // namespace

struct XClipboard::State {
    // Shared with the calling thread, under `lock`.
    mutable std::mutex lock;
    std::condition_variable answered;
    Offer offer = Offer::Unknown;
    bool alive = true;
    bool stopping = false;
    uint64_t asked = 0;    // the last paste asked for
    uint64_t answer = 0;   // the last paste answered
    std::chrono::milliseconds patience{5000};
    std::size_t enough = std::size_t(-1);
    Selection selection = Selection::Clipboard;
    std::vector<xcb_window_t> keyWindows;
    // When the paste last had a sign of life from the owner, or asked: the
    // waiting caller's own limit counts from there.
    Clock::time_point progress;
    Read result;

    std::function<void()> changed;
    xcb_connection_t* c = nullptr;
    int wake = -1;
    std::thread thread;

    // The thread's own from here on.
    xcb_window_t window = 0;
    uint8_t xfixesFirstEvent = 0;
    xcb_atom_t clipboardAtom = 0, targetsAtom = 0, incrAtom = 0, timeAtom = 0, utf8Atom = 0, plainUtf8Atom = 0,
               plainAtom = 0, textAtom = 0, uriListAtom = 0, propertyAtom = 0;
    xcb_window_t root = 0;
    xcb_window_t owner = XCB_NONE;
    // The owner's formats, once it has named them.
    std::vector<xcb_atom_t> formats;
    bool formatsKnown = false;

    // A window of the thread's that answers are put in (in its property
    // `propertyAtom`), and what may still come into it. Each request has a
    // window to itself: an owner that sends a text in pieces may take the
    // deletion of any property of its requestor's window for the taking of
    // its last piece, and would then send the next one over it. Nor can a
    // reply be told from another by its window alone: an owner may put no
    // time in its replies, and nothing in a reply or a property says which
    // program sent it. So a window serves another request only once nothing
    // more can come into it for the one before.
    struct Slot {
        xcb_window_t window = 0;
        enum class Use {
            Free,  // nothing more can come into it
            Busy,  // a request waits for its answer
            Late,  // given up: its answer, or the rest of its transfer, may still come, and is let go
            Spent, // answered with no time: a repeat of that answer could not be told from another
                   // request's, so it serves no other while the owner's program lives
        } use = Use::Free;
        // The last request made with it.
        xcb_timestamp_t time = 0;
        xcb_atom_t selection = 0, target = 0;
        xcb_window_t owner = XCB_NONE;
        bool incr = false;     // a transfer in pieces runs into it
        bool timeless = false; // a reply to its request came with no time
        uint64_t since = 0;    // when its use last changed: the longest free serves first
        // A transfer let go: when it last showed life (given up, a piece).
        Clock::time_point lastPiece;
    };
    std::vector<Slot> slots;
    uint64_t changes = 0;
    xcb_timestamp_t lastTime = 0;
    // The owners' windows that are gone, while windows of the thread's may
    // still get their programs' answers: a program may live on without the
    // window it owned the clipboard with. They are let go once the program
    // is gone (its connection closed), as the X server's list of its clients
    // tells (X-Resource; without it they are kept).
    std::set<xcb_window_t> goneWindows;
    bool clientsKnowable = false;

    struct Request {
        bool active = false;
        xcb_window_t requestor = 0;
        xcb_atom_t selection = 0, target = 0, property = 0;
        xcb_timestamp_t time = 0;
        xcb_window_t owner = XCB_NONE; // the selection's owner when asked
        Clock::time_point deadline;
    };
    Request formatsRequest;
    struct Paste {
        bool active = false;
        uint64_t id = 0;
        xcb_atom_t selection = 0;
        xcb_window_t owner = XCB_NONE;
        std::vector<xcb_window_t> keyWindows;
        std::vector<Read::Key> keys; // pressed in keyWindows meanwhile
        xcb_timestamp_t waitStart = 0; // the server's time as the keys began to be watched
        bool waitingForFormats = false;
        bool guessed = false;            // UTF-8 asked before the formats were known
        std::vector<xcb_atom_t> targets; // the text targets to ask, in turn
        std::size_t next = 0;
        Request request;
        // The request was made while a transfer of the owner's, let go,
        // still ran into this window of the thread's: the owner may leave it
        // unanswered until that transfer ends (0: none).
        xcb_window_t behind = XCB_NONE;
        // The request made before `request` for the same text, which the
        // owner may answer after all: its answer is taken too.
        Request earlier;
        bool incr = false;       // the text comes in pieces
        xcb_atom_t dataType = 0; // the type the owner gave the text
        std::string data;
        // The most characters the caller takes, and those come so far.
        std::size_t enough = std::size_t(-1);
        std::optional<CharacterCount> count;
    } paste;
    // The owners' windows whose end is watched (StructureNotify).
    std::set<xcb_window_t> watched;
    // The keys that are Escape, in the server's keyboard mapping.
    std::vector<xcb_keycode_t> escapeKeys;
    bool escapeKeysKnown = false;
    // Events read while waiting for a timestamp, handled next.
    std::deque<Event> deferred;

    ~State() {
        if (c) xcb_disconnect(c);
        if (wake >= 0) ::close(wake);
    }

    xcb_atom_t intern(const char* name) {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    bool setUp() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!ext || !ext->present) return false;
        xfixesFirstEvent = ext->first_event;
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
        if (!version) return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!screen) return false;
        root = screen->root;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        clipboardAtom = intern("CLIPBOARD");
        targetsAtom = intern("TARGETS");
        incrAtom = intern("INCR");
        timeAtom = intern("_CASTOREL_CLIPBOARD_TIME");
        propertyAtom = intern("_CASTOREL_CLIPBOARD");
        utf8Atom = intern("UTF8_STRING");
        plainUtf8Atom = intern("text/plain;charset=utf-8");
        plainAtom = intern("text/plain");
        textAtom = intern("TEXT");
        uriListAtom = intern("text/uri-list");
        xcb_xfixes_select_selection_input(c, window, clipboardAtom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        if (const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
            res && res->present) {
            Reply<xcb_res_query_version_reply_t> v(
                xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
            clientsKnowable = bool(v);
        }
        Reply<xcb_get_selection_owner_reply_t> o(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboardAtom), nullptr));
        if (!o || xcb_connection_has_error(c)) return false;
        owner = o->owner;
        return true;
    }

    void setOffer(Offer o) {
        {
            std::lock_guard<std::mutex> l(lock);
            if (offer == o) return;
            offer = o;
        }
        if (changed) changed();
    }

    // A timestamp of the server's, from a change of a property of the
    // thread's window: requests name the time they are made at, which their
    // answers repeat.
    xcb_timestamp_t serverTime() {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, timeAtom, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        for (;;) {
            Event e(xcb_wait_for_event(c));
            if (!e) return XCB_CURRENT_TIME;
            if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
                if (p->window == window && p->atom == timeAtom) return p->time;
            }
            deferred.push_back(std::move(e));
        }
    }

    // A server time no earlier request was made at: a reply that repeats
    // an earlier request's time is never taken for a later one.
    xcb_timestamp_t freshTime() {
        for (int tries = 0;; ++tries) {
            const xcb_timestamp_t t = serverTime();
            if (t != lastTime || t == XCB_CURRENT_TIME || tries == 50) {
                lastTime = t;
                return t;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A window for a request: the one free longest, once kRequestors are
    // made (they are used in turn); else a new one. A window whose earlier
    // request may still be answered into it never serves another: when
    // every window waits so, one more is made (and destroyed once free, past
    // kRequestors).
    Slot& takeSlot() {
        if (slots.size() >= kRequestors) {
            if (Slot* free = longestFree()) return *free;
            // Owners whose windows have gone may have gone with their
            // programs since.
            if (letGoEndedPrograms())
                if (Slot* free = longestFree()) return *free;
        }
        Slot slot;
        slot.window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, slot.window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        slots.push_back(slot);
        return slots.back();
    }

    Slot* longestFree() {
        Slot* best = nullptr;
        for (Slot& slot : slots)
            if (slot.use == Slot::Use::Free && (!best || slot.since < best->since)) best = &slot;
        return best;
    }

    // The windows made past kRequestors are destroyed once free (only then:
    // a program that writes into a window gone may end on the error).
    void trimSlots() {
        if (slots.size() <= kRequestors) return;
        for (std::size_t i = slots.size(); i-- > 0 && slots.size() > kRequestors;) {
            if (slots[i].use != Slot::Use::Free) continue;
            xcb_destroy_window(c, slots[i].window);
            slots.erase(slots.begin() + std::ptrdiff_t(i));
        }
    }

    void setUse(Slot& slot, Slot::Use use) {
        slot.use = use;
        slot.since = ++changes;
        if (use != Slot::Use::Late) slot.incr = false;
        if (use == Slot::Use::Free || use == Slot::Use::Busy) slot.timeless = false;
    }

    // The slot's request is answered (or its transfer has ended): free,
    // unless a reply to it came with no time, which its owner may send again.
    void answeredIn(Slot& slot) { setUse(slot, slot.timeless ? Slot::Use::Spent : Slot::Use::Free); }

    // The window's program ended: nothing more can come from it.
    void programEnded(xcb_window_t ownerWindow) {
        goneWindows.erase(ownerWindow);
        for (Slot& slot : slots)
            if (slot.owner == ownerWindow && (slot.use == Slot::Use::Late || slot.use == Slot::Use::Spent))
                setUse(slot, Slot::Use::Free);
    }

    // Lets go of the windows held for programs that have ended since their
    // windows went; true when any was let go. One request to the server.
    bool letGoEndedPrograms() {
        if (!clientsKnowable || goneWindows.empty()) return false;
        Reply<xcb_res_query_clients_reply_t> r(
            xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr));
        if (!r) return false;
        const xcb_res_client_t* clients = xcb_res_query_clients_clients(r.get());
        const int count = xcb_res_query_clients_clients_length(r.get());
        std::vector<xcb_window_t> ended;
        for (const xcb_window_t w : goneWindows) {
            bool lives = false;
            for (int i = 0; i < count && !lives; ++i)
                lives = (w & ~clients[i].resource_mask) == clients[i].resource_base;
            if (!lives) ended.push_back(w);
        }
        for (const xcb_window_t w : ended)
            programEnded(w);
        return !ended.empty();
    }

    // Whether a window of the thread's waits on what the owner's program
    // may still send into it.
    bool heldFor(xcb_window_t ownerWindow) const {
        return std::any_of(slots.begin(), slots.end(), [ownerWindow](const Slot& s) {
            return s.owner == ownerWindow && s.use != Slot::Use::Free;
        });
    }

    // Forgets the gone owners' windows that no window of the thread's waits
    // on, and destroys the free windows past kRequestors.
    void tidy() {
        std::erase_if(goneWindows, [this](xcb_window_t w) { return !heldFor(w); });
        trimSlots();
    }

    const Slot* slotOfConst(xcb_window_t requestor) const {
        for (const Slot& slot : slots)
            if (slot.window == requestor) return &slot;
        return nullptr;
    }
    Slot* slotOf(xcb_window_t requestor) { return const_cast<Slot*>(slotOfConst(requestor)); }

    void noteProgress() {
        std::lock_guard<std::mutex> l(lock);
        progress = Clock::now();
    }

    // `from`, the owner of a request's selection when it was made, answered
    // it or sent a piece: a paste that waits for the same owner waits its
    // whole patience again.
    void signOfLife(xcb_window_t from, Clock::time_point at = Clock::now()) {
        if (!paste.active || from != paste.owner) return;
        noteProgress();
        const Clock::time_point deadline = at + currentPatience();
        paste.request.deadline = std::max(paste.request.deadline, deadline);
        if (paste.waitingForFormats && formatsRequest.active)
            formatsRequest.deadline = std::max(formatsRequest.deadline, deadline);
    }

    // Watches for the end of an owner's window (the end of its connection
    // destroys it too); false when it is gone already.
    bool watch(xcb_window_t w) {
        if (w == XCB_NONE || watched.count(w)) return true;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask)));
        if (error) return false;
        watched.insert(w);
        return true;
    }

    void ask(Request& r, xcb_atom_t selection, xcb_atom_t target, xcb_window_t selectionOwner,
             Clock::time_point deadline) {
        noteProgress();
        r.time = freshTime();
        Slot& slot = takeSlot();
        setUse(slot, Slot::Use::Busy);
        r.requestor = slot.window;
        r.property = propertyAtom;
        r.selection = selection;
        r.target = target;
        r.deadline = deadline;
        r.active = true;
        xcb_delete_property(c, r.requestor, r.property);
        // The owner that gets the request: the selection's owner as the
        // server takes it, which may have changed since the thread last
        // heard (whatever comes into the window comes from that program).
        const xcb_get_selection_owner_cookie_t current = xcb_get_selection_owner(c, selection);
        xcb_convert_selection(c, r.requestor, selection, target, r.property, r.time);
        xcb_flush(c);
        Reply<xcb_get_selection_owner_reply_t> o(xcb_get_selection_owner_reply(c, current, nullptr));
        r.owner = o ? o->owner : selectionOwner;
        slot.time = r.time;
        slot.selection = selection;
        slot.target = target;
        slot.owner = r.owner;
        if (!watch(r.owner)) goneWindows.insert(r.owner);
    }

    // The request is answered: its window serves again once nothing more
    // can come into it.
    void release(Request& r) {
        if (!r.active) return;
        r.active = false;
        xcb_delete_property(c, r.requestor, r.property);
        if (Slot* slot = slotOf(r.requestor)) answeredIn(*slot);
    }

    // The request is given up: an answer that comes later is let go, and a
    // transfer under way (`incr`) is let go piece by piece to its end.
    void giveUp(Request& r, bool incr = false) {
        if (!r.active) return;
        r.active = false;
        Slot* slot = slotOf(r.requestor);
        if (!slot) return;
        setUse(*slot, Slot::Use::Late);
        slot->incr = incr;
        slot->lastPiece = Clock::now();
    }

    struct PropertyValue {
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        std::string bytes;
        bool cut = false; // it held more than the limit: the rest was not read
    };

    // Reads a property of a requestor window (in `into` when given), then
    // deletes it (which, in a transfer in pieces, asks for the next piece).
    // A paste's text (`counted`) has its characters counted as its parts
    // come; once it holds more than the paste takes, the rest is not read.
    PropertyValue readProperty(xcb_window_t requestor, xcb_atom_t property, std::string* into = nullptr,
                               bool counted = false) {
        PropertyValue v;
        std::string& bytes = into ? *into : v.bytes;
        uint32_t offset = 0;
        for (;;) {
            Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                c, xcb_get_property(c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadUnits),
                nullptr));
            if (!r) break;
            v.type = r->type;
            v.format = r->format;
            const int length = xcb_get_property_value_length(r.get());
            const std::size_t before = bytes.size();
            if (length > 0) bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())), std::size_t(length));
            // The header of a text in pieces holds a size, not text.
            if (counted && v.type != incrAtom && tooLong(v.type, std::string_view(bytes).substr(before))) {
                v.cut = true;
                break;
            }
            if (r->bytes_after == 0 || length <= 0) break;
            offset += uint32_t(length) / 4;
        }
        xcb_delete_property(c, requestor, property);
        xcb_flush(c);
        return v;
    }

    // Counts the paste's text just read, of the owner's `type`; true once it
    // holds more characters than the paste takes.
    bool tooLong(xcb_atom_t type, std::string_view bytes) {
        if (paste.enough == std::size_t(-1)) return false;
        if (!paste.count) {
            using Form = CharacterCount::Form;
            paste.count.emplace(paste.request.target == uriListAtom ? Form::Addresses
                                : type == XCB_ATOM_STRING           ? Form::Latin1
                                                                    : Form::Utf8);
        }
        paste.count->add(bytes);
        return paste.count->count() > paste.enough;
    }

    bool isText(xcb_atom_t a) const {
        return a == utf8Atom || a == plainUtf8Atom || a == plainAtom || a == XCB_ATOM_STRING || a == textAtom ||
               a == uriListAtom;
    }

    // The text targets the owner named, in the order they are asked; when
    // it named none (it does not answer for its formats), the usual two.
    std::vector<xcb_atom_t> textTargets() const {
        const xcb_atom_t order[] = {utf8Atom, plainUtf8Atom, plainAtom, XCB_ATOM_STRING, textAtom, uriListAtom};
        std::vector<xcb_atom_t> out;
        if (!formatsKnown) return {utf8Atom, XCB_ATOM_STRING};
        for (const xcb_atom_t a : order)
            if (std::find(formats.begin(), formats.end(), a) != formats.end()) out.push_back(a);
        return out;
    }

    std::string textOf(xcb_atom_t target, xcb_atom_t type, std::string bytes) const {
        if (target == uriListAtom) return fromUriList(bytes);
        if (type == XCB_ATOM_STRING) return fromLatin1(bytes);
        return fromUtf8(std::move(bytes));
    }

    // --- The owner and its formats -------------------------------------

    void ownerChanged(xcb_window_t newOwner) {
        owner = newOwner;
        formats.clear();
        formatsKnown = false;
        giveUp(formatsRequest);
        if (owner == XCB_NONE) {
            formatsKnown = true;
            setOffer(Offer::Nothing);
            if (paste.active && paste.waitingForFormats) finishPaste(Read::Outcome::NoText, {});
            return;
        }
        setOffer(Offer::Unknown);
        Clock::time_point deadline = Clock::now() + kFormatsPatience;
        if (paste.active && paste.waitingForFormats) deadline = std::max(deadline, paste.request.deadline);
        ask(formatsRequest, clipboardAtom, targetsAtom, owner, deadline);
    }

    // An owner's window is gone (its program closed it, or ended): a paste
    // waiting for it ends. The windows its program may still answer into
    // are kept until the program has ended (`ended`, or as the server's list
    // of its clients tells).
    void ownerGone(xcb_window_t w, bool ended) {
        if (watched.erase(w)) {
            if (paste.active && paste.owner == w) finishPaste(Read::Outcome::OwnerGone, {});
            if (formatsRequest.active && formatsRequest.owner == w) giveUp(formatsRequest);
        }
        if (ended) return programEnded(w);
        // Nothing waits on that program: no need to ask whether it lives.
        if (!heldFor(w)) return;
        goneWindows.insert(w);
        letGoEndedPrograms();
    }

    void formatsAnswered(xcb_atom_t property) {
        std::vector<xcb_atom_t> list;
        bool listed = false;
        if (property != XCB_ATOM_NONE) {
            const PropertyValue v = readProperty(formatsRequest.requestor, property);
            if (v.format == 32) {
                listed = true;
                list.resize(v.bytes.size() / 4);
                std::memcpy(list.data(), v.bytes.data(), list.size() * 4);
            }
        }
        release(formatsRequest);
        formats = std::move(list);
        formatsKnown = listed;
        if (listed)
            setOffer(std::any_of(formats.begin(), formats.end(), [this](xcb_atom_t a) { return isText(a); })
                         ? Offer::Text
                         : Offer::Nothing);
        if (paste.active && paste.waitingForFormats) {
            paste.waitingForFormats = false;
            otherTargets(Clock::now() + currentPatience());
        }
    }

    // --- A paste --------------------------------------------------------

    std::chrono::milliseconds currentPatience() const {
        std::lock_guard<std::mutex> l(lock);
        return patience;
    }

    std::size_t currentEnough() const {
        std::lock_guard<std::mutex> l(lock);
        return enough;
    }

    void startPaste(uint64_t id, Selection selection, std::vector<xcb_window_t> keyWindows) {
        paste = Paste{};
        paste.active = true;
        paste.id = id;
        paste.enough = currentEnough();
        paste.selection = selection == Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboardAtom;
        // The person's keys in the program's windows while the paste waits:
        // Escape stops it.
        paste.keyWindows = std::move(keyWindows);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        for (const xcb_window_t w : paste.keyWindows)
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        paste.waitStart = serverTime();
        const Clock::time_point deadline = Clock::now() + currentPatience();
        if (selection == Selection::Primary) {
            // The primary selection changes with every selection made
            // anywhere: its owners are not followed nor asked for their
            // formats. Its owner of the moment is asked for each text target
            // in turn (a refusal comes at once), so that an owner that does
            // not answer is waited for once.
            Reply<xcb_get_selection_owner_reply_t> o(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, paste.selection), nullptr));
            if (!o || o->owner == XCB_NONE) return finishPaste(Read::Outcome::NoText, {});
            paste.owner = o->owner;
            paste.targets = {utf8Atom, plainUtf8Atom, plainAtom, XCB_ATOM_STRING, textAtom, uriListAtom};
            return askNextTarget(deadline);
        }
        if (owner == XCB_NONE) return finishPaste(Read::Outcome::NoText, {});
        paste.owner = owner;
        if (formatsKnown) {
            paste.targets = textTargets();
        } else {
            // The owner has not named its formats (yet): its text is asked
            // for as UTF-8 at once, the formats only if it refuses that.
            paste.targets = {utf8Atom};
            paste.guessed = true;
        }
        askNextTarget(deadline);
    }

    // A transfer given up that still runs from the owner's program into a
    // window of the thread's: one whose last piece came within the paste's
    // patience (a transfer silent longer has stalled, and is waited on no
    // more). XCB_NONE when there is none.
    xcb_window_t runningTransferFrom(xcb_window_t from) const {
        const Clock::time_point since = Clock::now() - currentPatience();
        for (const Slot& s : slots)
            if (s.use == Slot::Use::Late && s.incr && s.owner == from && s.lastPiece > since) return s.window;
        return XCB_NONE;
    }

    // Asks the owner for the paste's text in `target`, at once, whatever
    // transfer of its own still runs.
    void askPaste(xcb_atom_t target, Clock::time_point deadline) {
        ask(paste.request, paste.selection, target, paste.owner, deadline);
        // The paste waits for the program its request went to.
        paste.owner = paste.request.owner;
        paste.behind = runningTransferFrom(paste.owner);
    }

    void askNextTarget(Clock::time_point deadline) {
        // A refusal of the earlier request leaves nothing of it to wait for.
        if (paste.earlier.active) giveUp(paste.earlier);
        if (paste.next < paste.targets.size()) return askPaste(paste.targets[paste.next++], deadline);
        if (!paste.guessed) return finishPaste(Read::Outcome::NoText, {});
        // UTF-8 refused: the other text targets the owner names.
        paste.guessed = false;
        if (formatsKnown) return otherTargets(deadline);
        paste.waitingForFormats = true;
        paste.request.deadline = deadline;
        if (formatsRequest.active)
            formatsRequest.deadline = std::max(formatsRequest.deadline, deadline);
        else
            ask(formatsRequest, clipboardAtom, targetsAtom, owner, deadline);
    }

    // The transfer the paste's request was made behind has ended, or has
    // stalled: an owner that serves one request at a time (xclip) left the
    // request unanswered, and serves it now. It is asked again, with the
    // whole patience; the earlier request's answer is still taken, should
    // the owner send it after all.
    void askAgainAfterTransfer() {
        paste.behind = XCB_NONE;
        if (paste.earlier.active) giveUp(paste.earlier);
        paste.earlier = paste.request;
        paste.request = Request{};
        askPaste(paste.earlier.target, Clock::now() + currentPatience());
    }

    // Whether the paste's request, still unanswered, waits behind a
    // transfer that has ended or stalled since.
    bool behindEndedTransfer(Clock::time_point now) const {
        if (!paste.active || paste.behind == XCB_NONE || !paste.request.active || paste.incr) return false;
        const Slot* s = slotOfConst(paste.behind);
        return !s || s->use != Slot::Use::Late || !s->incr || now >= s->lastPiece + currentPatience();
    }

    void otherTargets(Clock::time_point deadline) {
        paste.targets = textTargets();
        paste.targets.erase(std::remove(paste.targets.begin(), paste.targets.end(), utf8Atom), paste.targets.end());
        paste.next = 0;
        askNextTarget(deadline);
    }

    void pasteAnswered(xcb_atom_t property) {
        if (property == XCB_ATOM_NONE) {
            // Refused: the next target, if the owner named one more.
            release(paste.request);
            return askNextTarget(Clock::now() + currentPatience());
        }
        // Answered: the other request for the same text is let go.
        if (paste.earlier.active) giveUp(paste.earlier);
        paste.behind = XCB_NONE;
        const xcb_atom_t target = paste.request.target;
        PropertyValue v = readProperty(paste.request.requestor, property, nullptr, true);
        if (v.type == incrAtom) {
            // In pieces (its header holds a size, not text): the deletion
            // of the property asked for the first.
            paste.incr = true;
            return;
        }
        release(paste.request);
        if (v.cut) return finishPaste(Read::Outcome::Text, {}, false);
        finishPaste(Read::Outcome::Text, textOf(target, v.type, std::move(v.bytes)));
    }

    void pieceCame() {
        const xcb_atom_t target = paste.request.target;
        const std::size_t before = paste.data.size();
        const PropertyValue v = readProperty(paste.request.requestor, paste.request.property, &paste.data, true);
        if (v.cut) {
            // More came than the caller takes: the paste ends now, and the
            // rest of the transfer is let go as it comes (the owner expects
            // it to run to its end before it answers another request).
            std::string().swap(paste.data);
            return finishPaste(Read::Outcome::Text, {}, false);
        }
        if (paste.data.size() > before) {
            paste.dataType = v.type;
            return;
        }
        // An empty piece ends the text.
        release(paste.request);
        finishPaste(Read::Outcome::Text, textOf(target, paste.dataType, std::move(paste.data)));
    }

    void finishPaste(Read::Outcome outcome, std::string text, bool whole = true, xcb_timestamp_t end = 0) {
        const uint64_t id = paste.id;
        const xcb_timestamp_t start = paste.waitStart;
        if (end == 0) end = serverTime();
        if (paste.request.active) giveUp(paste.request, paste.incr);
        if (paste.earlier.active) giveUp(paste.earlier);
        const uint32_t none = 0;
        for (const xcb_window_t w : paste.keyWindows)
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &none);
        xcb_flush(c);
        std::vector<Read::Key> keys = std::move(paste.keys);
        paste = Paste{};
        {
            std::lock_guard<std::mutex> l(lock);
            result.outcome = outcome;
            result.text = std::move(text);
            result.whole = whole;
            result.keys = std::move(keys);
            result.waitStart = start;
            result.waitEnd = end;
            answer = id;
        }
        answered.notify_all();
    }

    // --- Events ---------------------------------------------------------

    // Whether a reply answers the request: its selection, its target, its
    // property, and its time where the owner gives one.
    static bool answers(const Request& r, const xcb_selection_notify_event_t& e) {
        if (!r.active || e.requestor != r.requestor || e.selection != r.selection || e.target != r.target)
            return false;
        if (e.time != XCB_CURRENT_TIME && e.time != r.time) return false;
        return e.property == XCB_ATOM_NONE || e.property == r.property;
    }

    // A reply to a request given up: let go, and a sign of life of the
    // program it was asked of. Once nothing more can come into its window (a
    // refusal, the answer itself; the end of a transfer in pieces, which
    // lateData sees), the window serves again. Any other reply (repeated,
    // stray) is let go too.
    void lateReply(Slot& slot, const xcb_selection_notify_event_t& e) {
        const bool late = slot.use == Slot::Use::Late && e.selection == slot.selection && e.target == slot.target &&
                          (e.time == XCB_CURRENT_TIME || e.time == slot.time) &&
                          (e.property == XCB_ATOM_NONE || e.property == propertyAtom);
        if (!late) {
            // What a repeated or stray reply put in a window no request
            // waits on is deleted; a waiting request's is left to its
            // answer.
            if (e.property != XCB_ATOM_NONE && slot.use != Slot::Use::Busy)
                xcb_delete_property(c, slot.window, e.property);
            return;
        }
        if (e.time == XCB_CURRENT_TIME) slot.timeless = true;
        // A transfer in pieces goes on into the window (lateData lets each
        // piece go); anything else is the whole answer. The same time
        // renews a paste's wait and dates the transfer's last sign of life,
        // so a paste asked behind it is asked again before it gives up.
        const Clock::time_point now = Clock::now();
        if (slot.incr) slot.lastPiece = now;
        signOfLife(slot.owner, now);
        if (slot.incr) return;
        if (e.property != XCB_ATOM_NONE) xcb_delete_property(c, slot.window, e.property);
        answeredIn(slot);
    }

    // Data came into a window no request reads now: let go at once (in a
    // transfer in pieces, that asks for the next piece, so that the owner
    // finishes). A piece of a transfer given up is a sign of life of its
    // program; the empty piece that ends it frees the window (and a paste
    // asked behind it is asked again, if still unanswered: timeOut).
    // Whatever else comes into a window tells nothing: nothing in X says
    // who wrote it.
    void lateData(Slot& slot) {
        Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
            c, xcb_get_property(c, 0, slot.window, propertyAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!head || head->type == XCB_ATOM_NONE) return; // deleted already
        xcb_delete_property(c, slot.window, propertyAtom);
        xcb_flush(c);
        if (slot.use != Slot::Use::Late) return;
        if (head->type == incrAtom) {
            slot.incr = true;
            slot.lastPiece = Clock::now();
        } else if (slot.incr) {
            const Clock::time_point now = Clock::now();
            slot.lastPiece = now;
            signOfLife(slot.owner, now);
            if (head->bytes_after > 0) return;
            answeredIn(slot);
        }
    }

    bool isEscape(xcb_keycode_t code) {
        if (!escapeKeysKnown) {
            escapeKeysKnown = true;
            escapeKeys.clear();
            const xcb_setup_t* setup = xcb_get_setup(c);
            const int count = setup->max_keycode - setup->min_keycode + 1;
            Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
                c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr));
            if (map && map->keysyms_per_keycode > 0) {
                const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
                const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
                constexpr xcb_keysym_t kEscape = 0xff1b;
                for (int i = 0; i < n; ++i)
                    if (syms[i] == kEscape)
                        escapeKeys.push_back(xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode));
            }
        }
        return std::find(escapeKeys.begin(), escapeKeys.end(), code) != escapeKeys.end();
    }

    void handle(const xcb_generic_event_t* e) {
        const uint8_t type = e->response_type & 0x7F;
        if (type == uint8_t(xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)) {
            const auto* n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
            if (n->selection != clipboardAtom) return;
            if (n->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
                ownerGone(owner, n->subtype == XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE);
            ownerChanged(n->owner);
        } else if (type == XCB_SELECTION_NOTIFY) {
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            Slot* slot = slotOf(n->requestor);
            if (!slot) return;
            if (answers(formatsRequest, *n)) {
                if (n->time == XCB_CURRENT_TIME) slot->timeless = true;
                signOfLife(formatsRequest.owner);
                formatsAnswered(n->property);
            } else if (paste.active && !paste.incr && answers(paste.request, *n)) {
                if (n->time == XCB_CURRENT_TIME) slot->timeless = true;
                signOfLife(paste.owner);
                pasteAnswered(n->property);
            } else if (paste.active && !paste.incr && answers(paste.earlier, *n)) {
                // The owner answered the request made behind its transfer
                // after all: that answer is read, the later request let go.
                if (n->time == XCB_CURRENT_TIME) slot->timeless = true;
                giveUp(paste.request);
                paste.request = paste.earlier;
                paste.earlier = Request{};
                signOfLife(paste.owner);
                pasteAnswered(n->property);
            } else {
                lateReply(*slot, *n);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            if (n->atom != propertyAtom || n->state != XCB_PROPERTY_NEW_VALUE) return;
            Slot* slot = slotOf(n->window);
            if (!slot) return;
            if (paste.active && paste.incr && paste.request.active && n->window == paste.request.requestor) {
                signOfLife(paste.owner);
                return pieceCame();
            }
            // A waiting request's answer is read with its reply.
            if (slot->use != Slot::Use::Busy) lateData(*slot);
        } else if (type == XCB_DESTROY_NOTIFY) {
            ownerGone(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window, false);
        } else if (type == XCB_KEY_PRESS) {
            const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
            if (!paste.active ||
                std::find(paste.keyWindows.begin(), paste.keyWindows.end(), k->event) == paste.keyWindows.end())
                return;
            paste.keys.push_back({k->time, k->detail});
            if (isEscape(k->detail)) finishPaste(Read::Outcome::Stopped, {}, true, k->time);
        } else if (type == XCB_MAPPING_NOTIFY) {
            escapeKeysKnown = false;
        }
    }

    // Handles the events at hand; true when there were any.
    bool handleEvents() {
        bool any = false;
        for (;;) {
            Event e;
            if (!deferred.empty()) {
                e = std::move(deferred.front());
                deferred.pop_front();
            } else {
                e.reset(xcb_poll_for_event(c));
            }
            if (!e) return any;
            any = true;
            handle(e.get());
        }
    }

    bool takeCommands() {
        uint64_t id;
        Selection which;
        std::vector<xcb_window_t> keys;
        {
            std::lock_guard<std::mutex> l(lock);
            id = asked;
            which = selection;
            if (id == answer || paste.active || id == paste.id) return false;
            keys = keyWindows;
        }
        startPaste(id, which, std::move(keys));
        return true;
    }

    bool timeOut() {
        const Clock::time_point now = Clock::now();
        bool any = false;
        if (formatsRequest.active && now >= formatsRequest.deadline) {
            // The owner did not name its formats: Paste stays offered.
            giveUp(formatsRequest);
            any = true;
            if (paste.active && paste.waitingForFormats) finishPaste(Read::Outcome::NoAnswer, {});
        }
        if (behindEndedTransfer(now)) {
            askAgainAfterTransfer();
            any = true;
        }
        if (paste.active && !paste.waitingForFormats && now >= paste.request.deadline) {
            finishPaste(Read::Outcome::NoAnswer, {});
            any = true;
        }
        return any;
    }

    int msToNextDeadline() const {
        Clock::time_point next = Clock::time_point::max();
        if (formatsRequest.active) next = formatsRequest.deadline;
        if (paste.active && !paste.waitingForFormats) next = std::min(next, paste.request.deadline);
        if (paste.active && paste.behind != XCB_NONE)
            if (const Slot* s = slotOfConst(paste.behind); s && s->use == Slot::Use::Late && s->incr)
                next = std::min(next, s->lastPiece + currentPatience());
        if (next == Clock::time_point::max()) return -1;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
        return int(std::clamp<long long>(ms, 0, 60000));
    }

    void run() {
        if (owner != XCB_NONE)
            ownerChanged(owner);
        else
            setOffer(Offer::Nothing);
        bool stopped = false;
        for (;;) {
            {
                std::lock_guard<std::mutex> l(lock);
                stopped = stopping;
            }
            if (stopped) break;
            bool worked = handleEvents();
            worked = takeCommands() || worked;
            worked = timeOut() || worked;
            if (worked) tidy();
            if (xcb_connection_has_error(c)) break;
            xcb_flush(c);
            if (worked) continue;
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, msToNextDeadline());
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                uint64_t n;
                (void)!::read(wake, &n, sizeof n);
            }
        }
        end(stopped);
    }

    // The connection is gone (or the thread ends): a paste waiting gets no
    // answer, and the caller goes back to the toolkit's clipboard.
    void end(bool stopped) {
        {
            std::lock_guard<std::mutex> l(lock);
            alive = false;
            if (asked != answer) {
                result = noAnswer();
                answer = asked;
            }
        }
        answered.notify_all();
        if (changed && !stopped) changed();
    }

    void wakeThread() const {
        const uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
};

XClipboard::XClipboard(std::unique_ptr<State> state) : mState(std::move(state)) {}

std::unique_ptr<XClipboard> XClipboard::start(std::function<void()> changed) {
    auto state = std::make_unique<State>();
    state->c = xcb_connect(nullptr, nullptr);
    if (!state->c || xcb_connection_has_error(state->c)) return nullptr;
    if (!state->setUp()) return nullptr;
    state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake < 0) return nullptr;
    state->changed = std::move(changed);
    State* s = state.get();
    s->thread = std::thread([s] {
        try {
            s->run();
        } catch (...) {
            // Out of memory for a text: the thread ends, as if the
            // connection were lost.
            s->end(false);
        }
    });
    return std::unique_ptr<XClipboard>(new XClipboard(std::move(state)));
}

XClipboard::~XClipboard() {
    {
        std::lock_guard<std::mutex> l(mState->lock);
        mState->stopping = true;
    }
    mState->wakeThread();
    if (mState->thread.joinable()) mState->thread.join();
}

XClipboard::Offer XClipboard::offer() const {
    std::lock_guard<std::mutex> l(mState->lock);
    return mState->offer;
}

bool XClipboard::alive() const {
    std::lock_guard<std::mutex> l(mState->lock);
    return mState->alive;
}

XClipboard::Read XClipboard::readText(std::chrono::milliseconds patience, const std::function<void()>& whileWaiting,
                                      std::size_t enough, Selection selection, std::vector<uint32_t> keyWindows) {
    std::unique_lock<std::mutex> l(mState->lock);
    if (!mState->alive) return noAnswer();
    const uint64_t id = ++mState->asked;
    mState->patience = patience;
    mState->enough = enough;
    mState->selection = selection;
    mState->keyWindows = std::move(keyWindows);
    mState->progress = Clock::now();
    l.unlock();
    mState->wakeThread();
    l.lock();
    // The thread answers by its own deadlines; should it not (stuck, or
    // gone without a word), the paste still ends, a little after the last
    // sign of progress plus the patience.
    constexpr std::chrono::seconds kGrace{2};
    while (mState->answer < id) {
        mState->answered.wait_for(l, std::chrono::milliseconds(50));
        if (mState->answer >= id) break;
        if (Clock::now() > mState->progress + patience + kGrace) return noAnswer();
        if (!whileWaiting) continue;
        l.unlock();
        whileWaiting();
        l.lock();
    }
    Read r = std::move(mState->result);
    mState->result = Read{};
    return r;
}
