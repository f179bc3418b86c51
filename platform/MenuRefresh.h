#pragma once

#include <functional>

// Brings the enabled states of the menu bar up to date at once, so that menu
// items follow the state they depend on (Undo and Redo, for example) without
// waiting for the user to open a menu. The application installs its enabling
// pass; until it does, a refresh does nothing. Main thread only.
void RefreshMenus();

// Installs the enabling pass (the application; tests install a counter). An
// empty function uninstalls it.
void setMenuRefreshHandler(std::function<void()> handler);
