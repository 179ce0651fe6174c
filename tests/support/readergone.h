#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testing_support {

// Runs `program` with its standard output and error on a pipe whose reader has
// already gone, as when the caller stops reading at once, and with SIGPIPE at
// its default, as a shell starts a program. The exit code, 128 + the signal
// that ended it (as a shell reports it: 141 for SIGPIPE), or -1 when it could
// not be started or did not end within 30 s (it is then killed).
int exitCodeWithReaderGone(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment);

} // namespace testing_support
