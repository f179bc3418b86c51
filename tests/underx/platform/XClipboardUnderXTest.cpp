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

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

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

// An owner that sends each answer twice, the second time a while later with
// another text, into the same window and property with the same time: the
// second is
// never taken for a later read, even one that waits for its own answer in
// that window as the repeat comes (the windows are used in turn: the reads
// before it have gone round them all).
TEST_F(XClipboardUnderX, ARepeatedAnswerIsNeverTaken) {
    OtherOwner owner;
    owner.answersTwice(3);
    ASSERT_TRUE(owner.copies("first"));
    ASSERT_TRUE(offerBecomes(Offer::Text)) << owner.toldLines();
    for (std::size_t i = 0; i < XClipboard::kRequestors; ++i)
        ASSERT_EQ(x->readText(kPatience, {}).text, "first") << owner.toldLines();
    owner.setText("second");
    owner.answersLate(4);
    owner.synced();
    bool changed = false;
    const XClipboard::Read second = x->readText(kPatience * 2, [&] {
        // Once the owner has the request (and its answer, "second"), what
        // it sends again from now on is another text.
        owner.poll();
        if (changed || owner.count("request UTF8_STRING") <= XClipboard::kRequestors) return;
        owner.setText("DUPLICATE");
        changed = true;
    });
    EXPECT_EQ(second.outcome, Outcome::Text) << owner.toldLines();
    EXPECT_EQ(second.text, "second") << owner.toldLines();
    owner.synced();
    // The repeats came while it waited.
    EXPECT_EQ(owner.count("again UTF8_STRING"), XClipboard::kRequestors) << owner.toldLines();
    ASSERT_TRUE(owner.answeredAll(kWait));
    owner.answersAtOnce();
    owner.synced();
    EXPECT_EQ(x->readText(kPatience, {}).text, "DUPLICATE"); // its text by now, asked anew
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
