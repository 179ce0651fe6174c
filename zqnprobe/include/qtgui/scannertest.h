#pragma once

#include <functional>

class QApplication;
class zqnprobe;

// One scanner test per session: a second one brings the first one's window to
// the front, restored, and ends with this code.
constexpr int ExitAnotherScannerTestRuns = 2;

// The scanner test as the program runs it: its context and logging, the
// window with its native-event filter, the first rescan, then the event loop
// until it ends; `shown` runs once the window shows. The loop's result.
int runScannerTest(QApplication &application, const std::function<void(zqnprobe &)> &shown = {});
