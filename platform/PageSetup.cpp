/*
 * Supplies page setups: create() returns what a replaceable factory makes, or else a Qt page
 * layout of A4, or Letter for the United States, Canada and Mexico, portrait with 18-point
 * margins. The factory is copied under a lock and called outside it.
 */
#include "platform/PageSetup.h"

#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRect>

#include <mutex>

namespace {

class QtPageSetup : public PageSetup {
public:
    QtPageSetup() {
        const QLocale::Territory t = QLocale().territory();
        const bool letter = t == QLocale::UnitedStates || t == QLocale::Canada || t == QLocale::Mexico;
        layout = QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                             QMarginsF(18, 18, 18, 18), QPageLayout::Point);
    }
    // At 72 per inch a point is a pixel, so the two 18-point margins take 36 from each side's
    // length: Letter's 612 by 792 gives 576 by 756.
    int Width() const override { return layout.paintRectPixels(72).width(); }
    int Height() const override { return layout.paintRectPixels(72).height(); }
    int PageWidth() const override { return layout.fullRectPixels(72).width(); }
    int PageHeight() const override { return layout.fullRectPixels(72).height(); }

private:
    QPageLayout layout;
};

std::mutex factoryLock;
std::function<std::unique_ptr<PageSetup>()> factory; // guarded by factoryLock

} // namespace

std::unique_ptr<PageSetup> PageSetup::create() {
    std::function<std::unique_ptr<PageSetup>()> f;
    {
        std::lock_guard<std::mutex> lock(factoryLock);
        // Calling the copy after the lock is released lets a factory call create() or setFactory()
        // without deadlocking on this non-recursive mutex.
        f = factory;
    }
    if (f) return f();
    return std::make_unique<QtPageSetup>();
}

void PageSetup::setFactory(std::function<std::unique_ptr<PageSetup>()> f) {
    std::lock_guard<std::mutex> lock(factoryLock);
    factory = std::move(f);
}
