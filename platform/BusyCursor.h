#pragma once

// The busy cursor over the program's windows while it lives: for work the
// person asked for and waits on, such as a paste that waits for another
// program or inserts a large text. Shown at once, before the work holds the
// main thread. Main thread only.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool mShown = false;
};
