#pragma once

// Whether the application has begun to quit. The application sets it before
// it closes its windows at quit, so that a window asked to close can tell a
// click on its close box from the end of the program. Main thread only.
bool applicationQuitting();
void setApplicationQuitting(bool quitting);
