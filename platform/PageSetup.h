#pragma once

#include <functional>
#include <memory>

// A printer page setup: the page and its printable area, in pixels at 72
// per inch. A new one describes the default page of the platform.
class PageSetup {
public:
    virtual ~PageSetup() = default;

    // The printable width and height (the page less its margins).
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The whole page.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;

    // A new page setup of the default page: A4 or, where the locale uses it,
    // US Letter, portrait, with quarter-inch margins.
    static std::unique_ptr<PageSetup> create();
    // Replaces what create() makes (tests); an empty function restores it.
    static void setFactory(std::function<std::unique_ptr<PageSetup>()> factory);
};
