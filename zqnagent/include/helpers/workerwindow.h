#pragma once

#include "platform/windowmessages.h"

// The worker's hidden window ("MyWindow_DS_WORKER", "Basic Window Worker"), a
// child of the Remote Desktop client's window when that window is one of this
// process's; 0 when it cannot be made.
HWND createWorkerWindow();

// The hidden window's procedure. The worker's own two messages normally reach
// the message loop; one that a data source's modal loop dispatches during a DSM
// call lands here instead and is noted, so that the loop takes it up after the
// call (see WorkerMessageLoop).
LRESULT workerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
