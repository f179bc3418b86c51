// The X clipboard's own connection and thread, asked directly, against
// another program that owns the clipboard (tools/clipboard-owner, or xclip
// for a text large enough to come in pieces). Short waits make an owner that
// never answers cheap to test; the thread also runs here under
// ThreadSanitizer.

#include "platform/XClipboard.h"
#include "underx/ClipboardOwner.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace {

using underx::OtherOwner;
using Offer = XClipboard::Offer;
using Outcome = XClipboard::Read::Outcome;

// Long enough for an owner that answers at once on a loaded machine.
constexpr std::chrono::milliseconds kPatience{4000};
// Short, for owners that do not answer.
constexpr std::chrono::milliseconds kShort{400};
constexpr int kWait = 20000;

class XClipboardUnderX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "this program runs on an X server: tests/underx/run-under-x PROGRAM";
        x = XClipboard::start([this] { ++changes; });
        ASSERT_NE(x, nullptr);
    }

    bool offerBecomes(Offer o) {
        return testsupport::runEventsUntil([&] { return x->offer() == o; }, kWait);
    }

    std::atomic<int> changes{0};
    std::unique_ptr<XClipboard> x;
};

// What the owner offers, as the thread learns it without being asked; and
// nothing once the owner has gone.
TEST_F(XClipboardUnderX, TheOfferFollowsTheOwner) {
    struct Case {
        const char* what;
        QStringList targets;
        Offer offer;
    } cases[] = {
        {"UTF-8", {QStringLiteral("UTF8_STRING")}, Offer::Text},
        {"Latin-1", {QStringLiteral("STRING")}, Offer::Text},
        {"UTF-8 plain text", {QStringLiteral("text/plain;charset=utf-8")}, Offer::Text},
        {"addresses", {QStringLiteral("text/uri-list")}, Offer::Text},
        {"an image", {QStringLiteral("image/png")}, Offer::Nothing},
        {"nothing", {}, Offer::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            OtherOwner owner;
            owner.offers(c.targets);
            ASSERT_TRUE(owner.copies("text"));
            // The thread asked once it saw the new owner: what it offers
            // from then on is the answer's.
            ASSERT_TRUE(owner.told("answered TARGETS")) << owner.toldLines();
            EXPECT_TRUE(offerBecomes(c.offer)) << owner.toldLines();
        }
        // The owner has ended: nobody owns the clipboard.
        EXPECT_TRUE(offerBecomes(Offer::Nothing));
    }
    EXPECT_GT(changes.load(), 0);
}

// The text in each of the formats taken for text, as Qt's clipboard gives
// it: one ending character of code 0 is the owner's terminator, others are
// text; Latin-1 becomes UTF-8; malformed UTF-8 gets U+FFFD; addresses come
// as their display form.
TEST_F(XClipboardUnderX, EachTextFormatIsRead) {
    struct Case {
        const char* what;
        QStringList targets;
        QByteArray sent;
        std::string read;
    } cases[] = {
        {"UTF-8", {QStringLiteral("UTF8_STRING")}, "h\xc3\xa9llo", "h\xc3\xa9llo"},
        {"a character of code 0", {QStringLiteral("UTF8_STRING")}, QByteArray("a\0b\0", 4), std::string("a\0b", 3)},
        {"malformed UTF-8", {QStringLiteral("UTF8_STRING")}, "bad\xff", "bad\xef\xbf\xbd"},
        {"Latin-1", {QStringLiteral("STRING")}, "caf\xe9", "caf\xc3\xa9"},
        {"UTF-8 plain text", {QStringLiteral("text/plain;charset=utf-8")}, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"one address", {QStringLiteral("text/uri-list")}, "file:///tmp/a%20b.txt\r\n", "file:///tmp/a b.txt"},
        {"two addresses",
         {QStringLiteral("text/uri-list")},
         "file:///tmp/a\r\nhttp://example.com/x?y=1\r\n",
         "file:///tmp/a\nhttp://example.com/x?y=1\n"},
        {"UTF-8 first of several", {QStringLiteral("STRING"), QStringLiteral("UTF8_STRING")}, "\xc3\xa9", "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherOwner owner;
        owner.offers(c.targets);
        ASSERT_TRUE(owner.copies(c.sent));
        ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
        const XClipboard::Read r = x->readText(kPatience, {});
        EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
        EXPECT_EQ(r.text, c.read);
        EXPECT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
    }
}

// An owner that offers no text: nothing is read, whether it names its
// formats or refuses the text it does not have.
TEST_F(XClipboardUnderX, AnOwnerWithoutTextGivesNoText) {
    OtherOwner owner;
    owner.offers({QStringLiteral("image/png")});
    ASSERT_TRUE(owner.copies("not text"));
    ASSERT_TRUE(owner.told("answered TARGETS")) << owner.toldLines();
    ASSERT_TRUE(offerBecomes(Offer::Nothing));
    const XClipboard::Read r = x->readText(kPatience, {});
    EXPECT_EQ(r.outcome, Outcome::NoText);
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(owner.textRequests().empty()) << owner.toldLines();
}

// A text of several megabytes comes in pieces, each renewing the wait: it
// is read whole even with a short wait, or let go past what the reader takes.
TEST_F(XClipboardUnderX, ALargeTextComesWholeInPieces) {
    std::string large;
    for (int i = 0; large.size() < 6'000'000; ++i) large += "line " + std::to_string(i) + " \xc3\xa9\n";
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), QStringLiteral("UTF8_STRING"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(kWait)) << "xclip is missing (scripts/deps installs it)";
    xclip.write(large.data(), qint64(large.size()));
    xclip.closeWriteChannel();
    ASSERT_TRUE(offerBecomes(Offer::Text));
    const XClipboard::Read r = x->readText(kShort * 5, {});
    EXPECT_EQ(r.outcome, Outcome::Text);
    EXPECT_TRUE(r.whole);
    EXPECT_EQ(r.text.size(), large.size());
    EXPECT_TRUE(r.text == large);
    // A reader that takes at most a megabyte gets nothing of a longer text;
    // the transfer still ends as the owner expects: the next read gets the
    // whole text.
    const XClipboard::Read cut = x->readText(kShort * 5, {}, 1'000'000);
    EXPECT_EQ(cut.outcome, Outcome::Text);
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.text, "");
    const XClipboard::Read again = x->readText(kShort * 5, {});
    EXPECT_TRUE(again.whole);
    EXPECT_TRUE(again.text == large) << "outcome " << int(again.outcome) << ", " << again.text.size() << " bytes";
    xclip.kill();
    xclip.waitForFinished(kWait);
}

// An owner that never answers: Text is not known, the paste waits about
// its patience once, calling back meanwhile, and gets no answer; one
// request for the text went out.
TEST_F(XClipboardUnderX, AnOwnerThatNeverAnswersIsWaitedForOnce) {
    OtherOwner owner;
    owner.hangs();
    ASSERT_TRUE(owner.copies("never sent"));
    ASSERT_TRUE(owner.told("request TARGETS")) << owner.toldLines();
    EXPECT_EQ(x->offer(), Offer::Unknown);
    int calls = 0;
    QElapsedTimer took;
    took.start();
    const XClipboard::Read r = x->readText(kShort, [&] { ++calls; });
    const qint64 waited = took.elapsed();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_EQ(r.text, "");
    EXPECT_GE(waited, kShort.count() - 10);
    EXPECT_LT(waited, kShort.count() * 2 + 3000);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
}

// An owner that answers late: the read it was late for gets nothing, and a
// later read takes only the answer to its own request, never a late answer
// to an earlier one (neither the formats' list nor the earlier text).
TEST_F(XClipboardUnderX, ALateAnswerIsNeverTakenForALaterRead) {
    OtherOwner owner;
    owner.answersLate(1);
    ASSERT_TRUE(owner.copies("first"));
    owner.synced();
    const XClipboard::Read first = x->readText(kShort, {});
    EXPECT_EQ(first.outcome, Outcome::NoAnswer);
    ASSERT_TRUE(owner.answeredAll(kWait)) << owner.toldLines();
    owner.setText("second");
    owner.answersAtOnce();
    owner.synced(); // the owner has taken both commands
    const XClipboard::Read second = x->readText(kPatience, {});
    EXPECT_EQ(second.outcome, Outcome::Text) << owner.toldLines();
    EXPECT_EQ(second.text, "second") << owner.toldLines();
    // Late answers go on arriving while a read waits: each is thrown away.
    owner.answersLate(1);
    owner.synced();
    const XClipboard::Read third = x->readText(kShort, {});
    EXPECT_EQ(third.outcome, Outcome::NoAnswer);
    owner.answersAtOnce();
    owner.synced();
    const XClipboard::Read fourth = x->readText(kPatience, {});
    EXPECT_EQ(fourth.outcome, Outcome::Text);
    EXPECT_EQ(fourth.text, "second");
    ASSERT_TRUE(owner.answeredAll(kWait));
    const XClipboard::Read fifth = x->readText(kPatience, {});
    EXPECT_EQ(fifth.text, "second");
}

// The primary selection (the middle button's paste), read for a paste as
// the clipboard is: its owner's text in the formats taken for text, asked in
// turn (UTF-8 first, each refusal at once); nothing when nobody owns it or
// its owner has no text; one wait for an owner that never answers. The
// clipboard's offer is not the primary selection's.
TEST_F(XClipboardUnderX, ThePrimarySelectionIsReadForAPaste) {
    using Selection = XClipboard::Selection;
    EXPECT_EQ(x->readText(kPatience, {}, std::size_t(-1), Selection::Primary).outcome, Outcome::NoText);
    struct Case {
        const char* what;
        QStringList targets;
        QByteArray sent;
        Outcome outcome;
        std::string read;
        std::size_t requests;
    } cases[] = {
        {"UTF-8", {QStringLiteral("UTF8_STRING")}, "h\xc3\xa9llo", Outcome::Text, "h\xc3\xa9llo", 1},
        {"Latin-1", {QStringLiteral("STRING")}, "caf\xe9", Outcome::Text, "caf\xc3\xa9", 4},
        {"an address", {QStringLiteral("text/uri-list")}, "file:///tmp/a%20b\r\n", Outcome::Text, "file:///tmp/a b", 6},
        {"an image", {QStringLiteral("image/png")}, "not text", Outcome::NoText, "", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherOwner owner(false, QClipboard::Selection);
        owner.offers(c.targets);
        ASSERT_TRUE(owner.copies(c.sent));
        const XClipboard::Read r = x->readText(kPatience, {}, std::size_t(-1), Selection::Primary);
        EXPECT_EQ(r.outcome, c.outcome) << owner.toldLines();
        EXPECT_EQ(r.text, c.read);
        EXPECT_EQ(owner.textRequests().size(), c.requests) << owner.toldLines();
        EXPECT_EQ(owner.count("request TARGETS"), 0u) << owner.toldLines();
        EXPECT_EQ(x->offer(), Offer::Nothing); // nobody owns the clipboard
    }
    OtherOwner hung(false, QClipboard::Selection);
    hung.hangs();
    ASSERT_TRUE(hung.copies("never sent"));
    QElapsedTimer took;
    took.start();
    const XClipboard::Read r = x->readText(kShort, {}, std::size_t(-1), Selection::Primary);
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_GE(took.elapsed(), kShort.count() - 10);
    EXPECT_LT(took.elapsed(), kShort.count() * 2 + 3000);
    EXPECT_EQ(hung.textRequests().size(), 1u) << hung.toldLines();
}

// An owner that answers one request at a time, each a while after the one
// before, as a busy program does: a read made before it has named its
// formats waits behind that answer, each answer renewing the wait, and
// takes the text.
TEST_F(XClipboardUnderX, AnOwnerThatAnswersInTurnIsWaitedFor) {
    OtherOwner owner;
    owner.answersInTurn(1.5);
    ASSERT_TRUE(owner.copies("in turn"));
    ASSERT_TRUE(owner.told("request TARGETS")) << owner.toldLines();
    // Its formats are answered 1.5 s on, the text 1.5 s after that: past
    // the patience counted from the read, within it counted from the
    // formats' answer.
    const XClipboard::Read r = x->readText(std::chrono::milliseconds(2500), {});
    EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
    EXPECT_EQ(r.text, "in turn");
}

// A text in pieces that come slower than the patience in all, each within
// it: every piece renews the wait, and the text comes whole.
TEST_F(XClipboardUnderX, EachPieceRenewsTheWait) {
    OtherOwner owner;
    const std::string text(4000, 'p');
    owner.drips(1000, 1.2);
    ASSERT_TRUE(owner.copies(QByteArray::fromStdString(text)));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
    const XClipboard::Read r = x->readText(std::chrono::milliseconds(2000), {});
    EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
    EXPECT_EQ(r.text, text);
    owner.synced();
    EXPECT_EQ(owner.count("piece "), 4u) << owner.toldLines();
}

// A transfer in pieces given up (a piece late past the patience) is let go
// to its end, piece by piece, so the owner finishes; then the next read from
// it is served.
TEST_F(XClipboardUnderX, AGivenUpTransferIsLetGoToItsEnd) {
    OtherOwner owner;
    owner.drips(1000, 1.0);
    ASSERT_TRUE(owner.copies(QByteArray(3000, 'g')));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
    const XClipboard::Read r = x->readText(std::chrono::milliseconds(500), {});
    EXPECT_EQ(r.outcome, Outcome::NoAnswer) << owner.toldLines();
    EXPECT_TRUE(owner.told("transfer done")) << "the owner was left with its transfer\n" << owner.toldLines();
    owner.setText("next");
    owner.drips(1000, 0);
    owner.synced();
    const XClipboard::Read next = x->readText(kPatience, {});
    EXPECT_EQ(next.outcome, Outcome::Text) << owner.toldLines();
    EXPECT_EQ(next.text, "next");
}

// An owner that takes the deletion of any property of its requestor's
// window for the taking of a piece of its text (as xclip does), and that
// tells of each answer a while after its data is in place: a read made
// before it has named its formats, so that the list of formats is read (and
// deleted) once the owner has put the start of the text in pieces in place.
// That deletion must not make the owner send its first piece over that
// start: the text comes whole.
TEST_F(XClipboardUnderX, AnotherAnswersDeletionLeavesATransferWhole) {
    OtherOwner owner;
    std::string text;
    for (int i = 0; text.size() < 20000; ++i) text += std::to_string(i) + " ";
    owner.drips(1000, 0);
    owner.holdsItsNotice(1);
    ASSERT_TRUE(owner.copies(QByteArray::fromStdString(text)));
    ASSERT_TRUE(owner.told("request TARGETS")) << owner.toldLines();
    const XClipboard::Read r = x->readText(kPatience, {});
    EXPECT_EQ(r.outcome, Outcome::Text);
    EXPECT_TRUE(r.text == text) << r.text.size() << " bytes of " << text.size() << "\n" << owner.toldLines();
}

// An owner that goes away while its text comes: the read ends at once, with
// nothing, and says so.
TEST_F(XClipboardUnderX, AnOwnerThatGoesAwayEndsTheWait) {
    OtherOwner owner;
    owner.drips(1000, 0.5);
    ASSERT_TRUE(owner.copies(QByteArray(20000, 'd')));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
    QElapsedTimer sinceDeath;
    const XClipboard::Read r = x->readText(kPatience * 2, [&] {
        owner.poll();
        if (sinceDeath.isValid() || owner.count("piece 2") == 0) return;
        owner.dies();
        sinceDeath.start();
    });
    ASSERT_TRUE(sinceDeath.isValid()) << "the owner was not ended during the read\n" << owner.toldLines();
    EXPECT_EQ(r.outcome, Outcome::OwnerGone);
    EXPECT_EQ(r.text, "");
    // At once: well within the half second a person may wait for it, with
    // room for a loaded machine.
    EXPECT_LT(sinceDeath.elapsed(), 1500);
}

// The property names the program takes from the X server, which never frees
// one: at most the one its answers come in, over any number of reads given
// up and of owners that change faster than they answer.
TEST_F(XClipboardUnderX, ABoundedNumberOfNamesIsTaken) {
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(probe));
    int probes = 0;
    // A new name's atom: the server numbers its atoms in turn.
    const auto newestAtom = [&] {
        const std::string name = "_CPC_TEST_PROBE_" + std::to_string(QCoreApplication::applicationPid()) + "_" +
                                 std::to_string(++probes);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(probe, xcb_intern_atom(probe, 0, uint16_t(name.size()), name.c_str()), nullptr),
            &std::free);
        return r ? r->atom : 0u;
    };
    OtherOwner owner;
    owner.hangs();
    ASSERT_TRUE(owner.copies("never sent"));
    ASSERT_TRUE(owner.told("request TARGETS")) << owner.toldLines();
    const xcb_atom_t before = newestAtom();
    constexpr int kReads = 40, kTakes = 200;
    for (int i = 0; i < kReads; ++i) EXPECT_EQ(x->readText(std::chrono::milliseconds(20), {}).outcome, Outcome::NoAnswer);
    for (int i = 0; i < kTakes; ++i) owner.takesAgain();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return owner.count("owned") >= kTakes + 1u; }, kWait))
        << owner.count("owned");
    // The thread has seen every new owner once a read has asked anew.
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return owner.count("request TARGETS") >= kTakes / 2; }, kWait));
    EXPECT_EQ(x->readText(std::chrono::milliseconds(20), {}).outcome, Outcome::NoAnswer);
    const xcb_atom_t after = newestAtom();
    EXPECT_LE(after - before - 1, 1u)
        << after - before - 1 << " names taken over " << kReads << " reads and " << kTakes << " owners";
    xcb_disconnect(probe);
}

} // namespace

namespace {

// Another program's view of the thread's windows: a connection of the
// test's own to the X server, which reads and writes their properties, and
// counts them.
class OtherConnection {
    template <class T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

public:
    OtherConnection() : mC(xcb_connect(nullptr, nullptr)) {}
    ~OtherConnection() { xcb_disconnect(mC); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    bool ok() const { return !xcb_connection_has_error(mC); }

    // Whether the window has the property the thread's answers come in.
    bool holdsAnAnswer(xcb_window_t window) {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(
                mC, xcb_get_property(mC, 0, window, answerAtom(), XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr),
            &std::free);
        return r && r->type != XCB_ATOM_NONE;
    }
    // Writes into that property, as any program may.
    void scribble(xcb_window_t window) {
        static const char kText[] = "scribbled";
        xcb_change_property(mC, XCB_PROP_MODE_REPLACE, window, answerAtom(), XCB_ATOM_STRING, 8,
                            sizeof kText - 1, kText);
        xcb_flush(mC);
    }

    // The windows a process has on the X server, as the server's list of
    // its clients tells (X-Resource): every connection of the process
    // counted; -1 when the server cannot tell.
    long windowsOf(pid_t pid) {
        const xcb_atom_t windowType = atom("WINDOW");
        Reply<xcb_res_query_clients_reply_t> clients(
            xcb_res_query_clients_reply(mC, xcb_res_query_clients(mC), nullptr), &std::free);
        if (!clients || windowType == XCB_ATOM_NONE) return -1;
        const xcb_res_client_t* list = xcb_res_query_clients_clients(clients.get());
        const int n = xcb_res_query_clients_clients_length(clients.get());
        long windows = 0;
        for (int i = 0; i < n; ++i) {
            if (pidOf(list[i].resource_base) != pid) continue;
            Reply<xcb_res_query_client_resources_reply_t> resources(
                xcb_res_query_client_resources_reply(mC, xcb_res_query_client_resources(mC, list[i].resource_base),
                                                     nullptr),
                &std::free);
            if (!resources) return -1;
            const xcb_res_type_t* types = xcb_res_query_client_resources_types(resources.get());
            const int m = xcb_res_query_client_resources_types_length(resources.get());
            for (int j = 0; j < m; ++j)
                if (types[j].resource_type == windowType) windows += long(types[j].count);
        }
        return windows;
    }

private:
    pid_t pidOf(uint32_t client) {
        xcb_res_client_id_spec_t asked{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        Reply<xcb_res_query_client_ids_reply_t> ids(
            xcb_res_query_client_ids_reply(mC, xcb_res_query_client_ids(mC, 1, &asked), nullptr), &std::free);
        if (!ids) return -1;
        for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0; xcb_res_client_id_value_next(&it))
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1)
                return pid_t(*xcb_res_client_id_value_value(it.data));
        return -1;
    }
    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(mC, xcb_intern_atom(mC, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    xcb_atom_t answerAtom() {
        if (mAnswer == XCB_ATOM_NONE) mAnswer = atom("_CASTOREL_CLIPBOARD");
        return mAnswer;
    }

    xcb_connection_t* mC;
    xcb_atom_t mAnswer = XCB_ATOM_NONE;
};

} // namespace

// An owner that puts no time in its replies answers every read late, after
// the reads have given up on it and gone round the windows the thread keeps;
// another owner then takes the clipboard, and its answer comes after all of
// the first one's. The read takes its own owner's text: a window a late
// answer may still come into serves no other request.
TEST_F(XClipboardUnderX, ALateAnswerWithoutATimeIsNeverTakenForAnotherOwnersRead) {
    OtherOwner earlier;
    earlier.answersWithoutTime();
    earlier.stalls();
    ASSERT_TRUE(earlier.copies("AAA-OLD"));
    ASSERT_TRUE(earlier.told("request TARGETS")) << earlier.toldLines();
    for (std::size_t i = 0; i < XClipboard::kRequestors; ++i)
        ASSERT_EQ(x->readText(std::chrono::milliseconds(20), {}).outcome, Outcome::NoAnswer);
    earlier.synced();

    OtherOwner later;
    later.stalls();
    ASSERT_TRUE(later.copies("theirs"));
    bool earlierSent = false, laterSent = false;
    const XClipboard::Read r = x->readText(kPatience * 2, [&] {
        earlier.poll();
        later.poll();
        if (!earlierSent && later.count("request UTF8_STRING") > 0) {
            earlier.releases();
            earlierSent = true;
        } else if (earlierSent && !laterSent &&
                   earlier.count("answered UTF8_STRING") == XClipboard::kRequestors) {
            later.releases();
            laterSent = true;
        }
    });
    EXPECT_TRUE(laterSent) << earlier.toldLines();
    EXPECT_EQ(r.outcome, Outcome::Text);
    EXPECT_EQ(r.text, "theirs");
    for (const unsigned w : later.requestors()) {
        const std::vector<unsigned> earlierWindows = earlier.requestors();
        EXPECT_EQ(std::count(earlierWindows.begin(), earlierWindows.end(), w), 0)
            << "a window the earlier owner still owed an answer to was asked from again";
    }
}

// An owner answers every read at once, then sends every answer again, with
// another text, into the same windows and with the same times, while a
// later read waits for its own answer (the reads before it have gone round
// the windows the thread keeps): the repeats are never taken for it, whether
// the owner's replies carry their request's time or none.
TEST_F(XClipboardUnderX, ARepeatedAnswerIsNeverTaken) {
    for (const bool withoutTime : {false, true}) {
        SCOPED_TRACE(withoutTime ? "replies without a time" : "replies with their request's time");
        OtherOwner owner;
        if (withoutTime) owner.answersWithoutTime();
        ASSERT_TRUE(owner.copies("first"));
        ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
        const std::size_t reads = XClipboard::kRequestors + 1;
        for (std::size_t i = 0; i < reads; ++i)
            ASSERT_EQ(x->readText(kPatience, {}).text, "first") << owner.toldLines();
        owner.setText("second");
        owner.stalls();
        owner.synced();
        bool repeated = false, answered = false;
        const XClipboard::Read r = x->readText(kPatience * 2, [&] {
            owner.poll();
            if (!repeated && owner.count("request UTF8_STRING") > reads) {
                owner.setText("DUPLICATE");
                owner.repeatsItsAnswers();
                repeated = true;
            } else if (repeated && !answered && owner.count("again UTF8_STRING") == reads) {
                owner.releases();
                answered = true;
            }
        });
        EXPECT_TRUE(answered) << owner.toldLines();
        EXPECT_EQ(r.outcome, Outcome::Text);
        EXPECT_EQ(r.text, "second");
        // Its text by now, asked anew.
        owner.answersAtOnce();
        owner.synced();
        EXPECT_EQ(x->readText(kPatience, {}).text, "DUPLICATE");
    }
}

// An owner closes the window it owned the clipboard with while its program
// goes on sending a text in pieces: the read ends, and the window the rest
// of that text comes into serves no other request while it comes, however
// many reads are made meanwhile; the rest is let go to its end.
TEST_F(XClipboardUnderX, AWindowATransferStillComesIntoServesNoOtherRequest) {
    OtherOwner first;
    first.drips(500, 0.25);
    ASSERT_TRUE(first.copies(QByteArray(20000, 'a')));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << first.toldLines();
    bool lost = false;
    const XClipboard::Read r = x->readText(kPatience, [&] {
        first.poll();
        if (lost || first.count("piece 1") == 0) return;
        first.losesItsWindow();
        lost = true;
    });
    EXPECT_EQ(r.outcome, Outcome::OwnerGone) << first.toldLines();
    ASSERT_FALSE(first.requestors("UTF8_STRING").empty()) << first.toldLines();
    const unsigned transferWindow = first.requestors("UTF8_STRING").back();

    OtherOwner second;
    ASSERT_TRUE(second.copies("second"));
    ASSERT_TRUE(second.told("answered TARGETS")) << second.toldLines();
    for (std::size_t i = 0; i < 2 * XClipboard::kRequestors; ++i)
        EXPECT_EQ(x->readText(kPatience, {}).text, "second") << second.toldLines();
    first.synced();
    ASSERT_EQ(first.count("transfer done"), 0u) << "the transfer ended before the reads did\n"
                                                << first.toldLines();
    second.synced();
    for (const unsigned w : second.requestors())
        EXPECT_NE(w, transferWindow);
    EXPECT_TRUE(first.told("transfer done")) << "the rest of the text was not let go\n" << first.toldLines();
}

// A third program writes into the thread's windows, over and over, while a
// read waits for an owner that never answers: that is no sign of life of
// the owner, and the read gives up after its patience.
TEST_F(XClipboardUnderX, WhatAnotherProgramWritesIntoItsWindowsRenewsNoWait) {
    OtherConnection third;
    ASSERT_TRUE(third.ok());
    OtherOwner owner;
    owner.hangs();
    ASSERT_TRUE(owner.copies("never sent"));
    ASSERT_TRUE(owner.told("request TARGETS")) << owner.toldLines();
    EXPECT_EQ(x->readText(std::chrono::milliseconds(300), {}).outcome, Outcome::NoAnswer);
    owner.synced();
    const std::vector<unsigned> windows = owner.requestors();
    ASSERT_FALSE(windows.empty());
    QElapsedTimer took;
    took.start();
    const XClipboard::Read r = x->readText(std::chrono::milliseconds(1000), [&] {
        if (took.elapsed() > 8000) return;
        for (const unsigned w : windows)
            third.scribble(w);
    });
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_LT(took.elapsed(), 1000 + 2500) << "the writes renewed the wait";
}

// Another owner's transfer, given up and let go piece by piece, goes on
// while a read waits for the owner of the moment, which never answers: the
// pieces are the other program's signs of life, not this owner's, and the
// read gives up after its patience.
TEST_F(XClipboardUnderX, AnotherOwnersPiecesRenewNoWait) {
    OtherOwner first;
    first.drips(500, 0.4);
    ASSERT_TRUE(first.copies(QByteArray(20000, 'f')));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << first.toldLines();
    EXPECT_EQ(x->readText(std::chrono::milliseconds(100), {}).outcome, Outcome::NoAnswer)
        << first.toldLines();
    OtherOwner second;
    second.hangs();
    ASSERT_TRUE(second.copies("never sent"));
    ASSERT_TRUE(second.told("request TARGETS")) << second.toldLines();
    first.synced();
    const std::size_t piecesBefore = first.count("piece ");
    QElapsedTimer took;
    took.start();
    const XClipboard::Read r = x->readText(std::chrono::milliseconds(1000), {});
    const qint64 waited = took.elapsed();
    first.synced();
    ASSERT_EQ(first.count("transfer done"), 0u) << first.toldLines();
    ASSERT_GT(first.count("piece "), piecesBefore + 1) << "no pieces came during the read\n"
                                                       << first.toldLines();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_LT(waited, 1000 + 2500) << "another owner's pieces renewed the wait";
}

// An owner answers a read late, after it has given up, while a second read
// waits for it: that late answer shows the owner alive, and the second read
// waits on, past its patience counted from its start, for its own answer.
TEST_F(XClipboardUnderX, ALateAnswerIsASignOfLifeOfItsOwner) {
    OtherOwner owner;
    ASSERT_TRUE(owner.copies("in the end"));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
    owner.stalls();
    owner.synced();
    EXPECT_EQ(x->readText(std::chrono::milliseconds(200), {}).outcome, Outcome::NoAnswer);
    // The first answer at 2 s renews the wait to 6 s; the second answer
    // comes at 5 s, past the 4 s the wait had from its start.
    QElapsedTimer since;
    since.start();
    int released = 0;
    const XClipboard::Read r = x->readText(std::chrono::milliseconds(4000), [&] {
        owner.poll();
        if ((released == 0 && since.elapsed() > 2000) || (released == 1 && since.elapsed() > 5000)) {
            owner.releases(1);
            ++released;
        }
    });
    EXPECT_EQ(released, 2) << owner.toldLines();
    EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
    EXPECT_EQ(r.text, "in the end");
}

// A repeated or stray reply in a window no request waits on is let go: its
// property is deleted, whether the owner's replies carry a time or not.
TEST_F(XClipboardUnderX, AStrayReplyIsLetGoFromAWindowNoRequestWaitsOn) {
    OtherConnection probe;
    ASSERT_TRUE(probe.ok());
    for (const bool withoutTime : {false, true}) {
        SCOPED_TRACE(withoutTime ? "replies without a time" : "replies with their request's time");
        OtherOwner owner;
        if (withoutTime) owner.answersWithoutTime();
        ASSERT_TRUE(owner.copies("answer"));
        ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
        ASSERT_EQ(x->readText(kPatience, {}).text, "answer");
        owner.synced();
        const unsigned window = owner.requestors("UTF8_STRING").back();
        owner.setText("stray");
        owner.repeatsItsAnswers();
        ASSERT_TRUE(owner.told("again UTF8_STRING")) << owner.toldLines();
        // The owner has written it by now (it waits for the server before it
        // tells): it goes once the thread has seen it.
        EXPECT_TRUE(testsupport::runEventsUntil([&] { return !probe.holdsAnAnswer(window); }, kWait))
            << "the stray reply was left in the window";
    }
}

// A read that takes at most some characters ends as soon as more than that
// many have come, with nothing, whether the text comes whole or in pieces:
// with the piece that holds the first character past them (the owner here
// stops after that piece until told to go on), whatever the pieces split
// (a character's bytes, a carriage return and its line feed). A text of
// exactly that many characters is read whole, however many bytes they take;
// the character of code 0 that ends an owner's data is none; Latin-1 counts
// a character a byte; an address list counts the characters its addresses
// show. The rest of a transfer cut short is let go to its end, and the next
// read takes the text whole.
TEST_F(XClipboardUnderX, AReadEndsOnceMoreCharactersThanItTakesHaveCome) {
    constexpr std::size_t kEnough = 2500;
    const auto times = [](const std::string& unit, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    const std::string euroLines = times("\xe2\x82\xac\r\n", 1250); // 2,500 characters in 6,250 bytes
    const std::string addresses = "file:///" + times("%41", 2492);  // shows as 2,500 characters
    struct Case {
        const char* what;
        const char* target;
        std::string sent;
        int piece;    // bytes a piece; 0: whole
        int cutAfter; // the piece that holds the first character past the limit; 0: read whole
        std::string read; // when read whole
    };
    const Case cases[] = {
        {"ASCII at the limit, in pieces", "UTF8_STRING", std::string(2500, 'k'), 1000, 0, std::string(2500, 'k')},
        // Bytes 2,001 to 2,501 are the third piece.
        {"ASCII one past, in pieces", "UTF8_STRING", std::string(2501, 'p'), 1000, 3, ""},
        // 5,000 bytes, their characters split between pieces of 999.
        {"two-byte characters at the limit", "UTF8_STRING", times("\xc3\xa9", 2500), 999, 0,
         times("\xc3\xa9", 2500)},
        // The 2,501st ends at byte 5,002, in the sixth piece.
        {"two-byte characters one past", "UTF8_STRING", times("\xc3\xa9", 2501), 999, 6, ""},
        // Pieces of 999 bytes end between a carriage return and its line feed.
        {"three-byte characters and CR LF at the limit", "UTF8_STRING", euroLines, 999, 0, euroLines},
        // The character past them is the last byte, 6,251, in the seventh piece.
        {"three-byte characters and CR LF one past", "UTF8_STRING", euroLines + "x", 999, 7, ""},
        {"whole, one past", "UTF8_STRING", std::string(2501, 'w'), 0, 1, ""},
        {"whole, at the limit with the owner's ending code 0", "UTF8_STRING", std::string(2500, 'z') + '\0', 0, 0,
         std::string(2500, 'z')},
        {"Latin-1 at the limit", "STRING", std::string(2500, '\xe9'), 0, 0, times("\xc3\xa9", 2500)},
        {"Latin-1 one past", "STRING", std::string(2501, '\xe9'), 0, 1, ""},
        {"an address at the limit", "text/uri-list", addresses + "\r\n", 0, 0, "file:///" + std::string(2492, 'A')},
        {"an address one past", "text/uri-list", addresses + "%41\r\n", 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherOwner owner;
        owner.offers({QString::fromLatin1(c.target)});
        const bool cut = c.cutAfter > 0;
        if (c.piece > 0) owner.drips(c.piece, 0);
        if (c.piece > 0 && cut) owner.pausesAfter(c.cutAfter);
        ASSERT_TRUE(owner.copies(QByteArray::fromStdString(c.sent)));
        ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
        const XClipboard::Read r = x->readText(kPatience, {}, kEnough);
        EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
        EXPECT_EQ(r.whole, !cut);
        if (cut) {
            EXPECT_TRUE(r.text.empty()) << r.text.size() << " bytes";
        } else {
            EXPECT_TRUE(r.text == c.read) << r.text.size() << " bytes, " << c.read.size() << " expected";
        }
        if (c.piece == 0 || !cut) continue;
        owner.synced();
        EXPECT_EQ(owner.count("piece "), std::size_t(c.cutAfter))
            << "the read did not end with the piece past the limit\n"
            << owner.toldLines();
        owner.resumes();
        EXPECT_TRUE(owner.told("transfer done")) << "the rest of the text was not let go\n" << owner.toldLines();
        const XClipboard::Read next = x->readText(kPatience, {});
        EXPECT_TRUE(next.whole);
        EXPECT_TRUE(next.text == c.sent) << owner.toldLines();
    }
}

// A read from an owner whose earlier transfer, given up, still runs or has
// stalled is asked at once: an owner that serves several requests at once
// answers it while that transfer goes on, or after it has stopped for good.
TEST_F(XClipboardUnderX, AReadIsAskedAtOnceWhateverTransferOfItsOwnerRuns) {
    struct Case {
        const char* what;
        double pace;     // seconds between pieces
        int pausesAfter; // 0: the transfer runs to its end
    } cases[] = {
        {"a transfer that goes on", 0.5, 0},
        {"a transfer that has stalled", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherOwner owner;
        owner.drips(1000, c.pace);
        if (c.pausesAfter > 0) owner.pausesAfter(c.pausesAfter);
        ASSERT_TRUE(owner.copies(QByteArray(8000, 't')));
        ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
        // Given up before the transfer is over.
        EXPECT_EQ(x->readText(std::chrono::milliseconds(300), {}).outcome, Outcome::NoAnswer) << owner.toldLines();
        owner.sendsWhole();
        owner.setText("next");
        owner.synced();
        owner.textRequests();
        QElapsedTimer took;
        took.start();
        const XClipboard::Read r = x->readText(kPatience, {});
        const qint64 waited = took.elapsed();
        owner.synced();
        EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
        EXPECT_EQ(r.text, "next");
        EXPECT_EQ(owner.count("transfer done"), 0u) << "the read waited for the earlier transfer\n"
                                                   << owner.toldLines();
        EXPECT_LT(waited, 2000);
        EXPECT_EQ(owner.textRequests(), std::vector<std::string>{"UTF8_STRING"}) << owner.toldLines();
        if (c.pausesAfter > 0) owner.resumes();
        EXPECT_TRUE(owner.told("transfer done")) << "the earlier transfer was not let go\n" << owner.toldLines();
    }
}

// An owner that serves one request at a time, as xclip does, drops a read's
// request made while its earlier transfer, given up, still runs: the read is
// asked again once that transfer has ended, or once it has shown no sign of
// life for the read's patience (the owner here forgets it meanwhile), and
// takes the answer to that request.
TEST_F(XClipboardUnderX, AnOwnerThatServesOneRequestAtATimeIsAskedAgainAfterItsTransfer) {
    for (const bool stalls : {false, true}) {
        SCOPED_TRACE(stalls ? "the transfer stalls" : "the transfer ends");
        OtherOwner owner;
        owner.servesOneAtATime();
        owner.drips(1000, 0.3);
        if (stalls) owner.pausesAfter(3);
        ASSERT_TRUE(owner.copies(QByteArray(5000, 's')));
        ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
        EXPECT_EQ(x->readText(std::chrono::milliseconds(150), {}).outcome, Outcome::NoAnswer) << owner.toldLines();
        owner.sendsWhole();
        owner.setText("next");
        owner.synced();
        ASSERT_EQ(owner.count("transfer done"), 0u) << owner.toldLines();
        owner.textRequests();
        bool abandoned = false;
        const XClipboard::Read r = x->readText(std::chrono::milliseconds(1000), [&] {
            owner.poll();
            if (!stalls || abandoned || owner.count("piece 3") == 0) return;
            owner.abandonsItsTransfers();
            abandoned = true;
        });
        EXPECT_EQ(r.outcome, Outcome::Text) << owner.toldLines();
        EXPECT_EQ(r.text, "next");
        EXPECT_EQ(owner.count("dropped UTF8_STRING"), 1u) << owner.toldLines();
        EXPECT_EQ(owner.textRequests().size(), 2u) << owner.toldLines();
        EXPECT_EQ(owner.count("transfer done"), stalls ? 0u : 1u) << owner.toldLines();
    }
}


// Late answers and transfers owed to windows past the ones the thread keeps:
// an owner answers more reads late than there are kept windows, or has its
// transfers into them stall; the windows past them last until nothing more
// can come into them, so an owner that ends on an X error (writing into a
// window that is gone) lives on, and nothing it sends is read for another
// owner's read.
TEST_F(XClipboardUnderX, WindowsPastTheKeptOnesLastWhileAnswersMayComeIntoThem) {
    const std::size_t reads = XClipboard::kRequestors + 4;
    for (const bool transfers : {false, true}) {
        SCOPED_TRACE(transfers ? "transfers that stall" : "late answers");
        OtherOwner strict(false, QClipboard::Clipboard, true);
        if (transfers) {
            strict.drips(100, 0);
            strict.pausesAfter(1);
        } else {
            strict.stalls();
        }
        ASSERT_TRUE(strict.copies(QByteArray(1000, 'o')));
        ASSERT_TRUE(strict.told(transfers ? "answered TARGETS" : "request TARGETS")) << strict.toldLines();
        for (std::size_t i = 0; i < reads; ++i)
            ASSERT_EQ(x->readText(std::chrono::milliseconds(transfers ? 200 : 20), {}).outcome, Outcome::NoAnswer)
                << strict.toldLines();
        strict.synced();
        ASSERT_EQ(strict.textRequests().size(), reads) << strict.toldLines();
        if (transfers)
            strict.resumes();
        else
            strict.releases();
        const std::string sent = transfers ? "transfer done" : "answered UTF8_STRING";
        EXPECT_TRUE(testsupport::runEventsUntil([&] { return strict.count(sent) >= reads || !strict.running(); }, kWait))
            << strict.toldLines();
        strict.synced();
        EXPECT_TRUE(strict.running()) << "the owner ended on writing into a window of the thread's\n"
                                      << strict.toldLines();
        EXPECT_EQ(strict.count(sent), reads) << strict.toldLines();

        OtherOwner other;
        ASSERT_TRUE(other.copies("theirs"));
        for (std::size_t i = 0; i < reads; ++i)
            EXPECT_EQ(x->readText(kPatience, {}).text, "theirs") << other.toldLines();
    }
}

// Owners that came and went, each having left a window of the thread's
// waiting for its late answer: one that ended while it owned the clipboard,
// and one that closed its window first and ended later. Once their
// programs have ended, those windows serve again: the thread holds no more
// windows than it keeps, however many such owners came. (The X server
// gives a program's windows the numbers of an ended one's: the owner read
// from meanwhile lives all along, so that its numbers are none of theirs.)
TEST_F(XClipboardUnderX, TheWindowsHeldForOwnersThatEndedAreFreed) {
    OtherConnection windows;
    ASSERT_TRUE(windows.ok());
    const pid_t self = pid_t(QCoreApplication::applicationPid());
    OtherOwner live;
    ASSERT_TRUE(live.copies("alive"));
    const auto readsFromTheLiveOwner = [&] {
        live.takesAgain();
        ASSERT_TRUE(offerBecomes(Offer::Text)) << live.toldLines();
        for (std::size_t i = 0; i < XClipboard::kRequestors + 2; ++i)
            ASSERT_EQ(x->readText(kPatience, {}).text, "alive") << live.toldLines();
    };
    readsFromTheLiveOwner();
    ASSERT_FALSE(HasFatalFailure());
    const long before = windows.windowsOf(self);
    ASSERT_GT(before, long(XClipboard::kRequestors)) << "the server does not tell its clients' windows";
    for (const bool windowFirst : {false, true}) {
        SCOPED_TRACE(windowFirst ? "owners that closed their window, then ended" : "owners that ended");
        for (std::size_t i = 0; i < XClipboard::kRequestors + 4; ++i) {
            OtherOwner owner;
            owner.stalls();
            ASSERT_TRUE(owner.copies("owed"));
            ASSERT_EQ(x->readText(std::chrono::milliseconds(20), {}).outcome, Outcome::NoAnswer);
            owner.synced();
            ASSERT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
            if (windowFirst) {
                owner.losesItsWindow();
                ASSERT_TRUE(owner.told("window lost"));
                ASSERT_TRUE(offerBecomes(Offer::Nothing));
                owner.quits();
            } else {
                owner.dies();
            }
        }
        readsFromTheLiveOwner();
        ASSERT_FALSE(HasFatalFailure());
        long now = 0;
        EXPECT_TRUE(testsupport::runEventsUntil([&] { return (now = windows.windowsOf(self)) <= before; }, 5000))
            << now << " windows, " << before << " before the owners came";
    }
}
