/*
 * Decides from the command line and the environment alone whether a display is named for the
 * program's windows. isDisplayNamed() picks the platform list and lets needsDisplay() judge it; a
 * display name matters only if that list needs one. checkDisplay() adds the error line.
 */
#include "widgets/displaycheck.h"

#include "widgets/qtcommandline.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <iostream>

namespace quillmere::widgets {

namespace {

// Qt tries the platforms of its list in turn, each written "name:arguments";
// with no list it takes X or Wayland, as the session is.
bool needsDisplay(const QString &platforms)
{
    if (platforms.isEmpty())
        return true;
    for (const QString &platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Drops the arguments and the case, so "XCB:a=b" is compared as "xcb".
        const QString name = platform.section(QLatin1Char(':'), 0, 0).toLower();
        // One platform that works without a display is enough: "xcb;offscreen" gives false.
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

} // namespace

bool isDisplayNamed(int argc, char **argv)
{
    const QtCommandLine commandLine(argc, argv);
    // The command line comes first; QT_QPA_PLATFORM is read only when it names no platform.
    QByteArray platforms = commandLine.value("platform");
    if (platforms.isEmpty())
        platforms = qgetenv("QT_QPA_PLATFORM");
    return !needsDisplay(QString::fromLocal8Bit(platforms)) || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !commandLine.value("display").isEmpty();
}

bool checkDisplay(int argc, char **argv)
{
    if (isDisplayNamed(argc, argv))
        return true;
    // With argc at 0 there is no program name in argv[0] to read.
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();
    std::cerr << program.toStdString()
              << ": no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY names one" << std::endl;
    return false;
}

} // namespace quillmere::widgets
