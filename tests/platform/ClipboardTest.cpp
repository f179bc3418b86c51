// The system clipboard as the program reads it (Qt's, in process on the
// offscreen platform): whether it offers text follows each change of the
// clipboard, the text is never read to answer it however often the menus
// ask, and the menus are brought up to date after a change.
#include "platform/Clipboard.h"
#include "platform/MenuRefresh.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Data that counts the reads of its content.
class CountedData final : public QMimeData {
public:
    explicit CountedData(std::shared_ptr<int> reads) : mReads(std::move(reads)) {}

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        ++*mReads;
        return QMimeData::retrieveData(type, preferred);
    }

private:
    std::shared_ptr<int> mReads;
};

class QtClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        setClipboard(nullptr);
        // The menus' refresh, which asks as the enabling pass does.
        setMenuRefreshHandler([this] { seen.push_back(clipboard().hasText()); });
    }
    void TearDown() override {
        setMenuRefreshHandler({});
        QGuiApplication::clipboard()->clear();
    }
    std::vector<bool> seen;
};

} // namespace

// Whether the clipboard offers text: a text does, even an empty one or a NUL
// alone; an image or HTML alone, and an empty clipboard do not. Each
// change brings a refresh of the menus, which sees the clipboard as it is
// then.
TEST_F(QtClipboard, HasTextFollowsEachChangeAndTheMenusAreRefreshedAfterIt) {
    QClipboard* board = QGuiApplication::clipboard();
    const auto withData = [board](std::function<void(QMimeData&)> fill) {
        return [board, fill] {
            auto* data = new QMimeData;
            fill(*data);
            board->setMimeData(data);
        };
    };
    struct Case {
        const char* what;
        std::function<void()> fill;
        bool hasText;
    };
    const std::vector<Case> cases = {
        {"a text", [board] { board->setText(QStringLiteral("abc")); }, true},
        {"an empty text", withData([](QMimeData& d) { d.setText(QStringLiteral("")); }), true},
        {"a NUL alone", [board] { board->setText(QString(QChar(0))); }, true},
        {"an image alone", withData([](QMimeData& d) {
             QImage image(4, 4, QImage::Format_RGB32);
             image.fill(Qt::red);
             d.setImageData(image);
         }),
         false},
        {"a text and HTML", withData([](QMimeData& d) {
             d.setText(QStringLiteral("b"));
             d.setHtml(QStringLiteral("<b>b</b>"));
         }),
         true},
        {"HTML alone", withData([](QMimeData& d) { d.setHtml(QStringLiteral("<b>b</b>")); }), false},
        {"another text", [board] { board->setText(QStringLiteral("d")); }, true},
        {"nothing", [board] { board->clear(); }, false},
    };
    // Asked once, as the menus are when the program starts.
    clipboard().hasText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        c.fill();
        EXPECT_EQ(clipboard().hasText(), c.hasText);
        ASSERT_FALSE(seen.empty()) << "no refresh of the menus";
        EXPECT_EQ(seen.back(), c.hasText);
    }
}

// The menus ask on every key; the clipboard's text, which another program
// may hold (a large one, or one it hands out once), is read for a paste only.
TEST_F(QtClipboard, AskingWhetherThereIsTextNeverReadsIt) {
    for (const char* text : {"abc", ""}) {
        SCOPED_TRACE(text);
        const auto reads = std::make_shared<int>(0);
        auto* data = new CountedData(reads);
        data->setText(QString::fromUtf8(text));
        QGuiApplication::clipboard()->setMimeData(data);
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(clipboard().hasText());
        EXPECT_EQ(*reads, 0);
        // The text itself is read as it is, every time.
        EXPECT_EQ(clipboard().text(), text);
        EXPECT_GT(*reads, 0);
    }
}
