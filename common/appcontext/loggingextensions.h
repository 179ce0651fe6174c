#pragma once

namespace quillmere::logging {

// Teaches log4cplus our two levels and our debugger-output appender. Static
// initialisers in a static archive are dropped by the linker, so every program
// calls this at start (the application context's constructor does); it is safe
// to call any number of times from any thread.
void registerLoggingExtensions();

} // namespace quillmere::logging
