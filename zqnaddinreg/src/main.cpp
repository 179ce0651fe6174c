// zqnaddinreg: registers the client add-in with the Remote Desktop client of the
// current user, from the installation folder of the machine. Failures are
// reported in message boxes only; the exit code is always 0, as installers
// that run it expect.
#include "appcontext/registrykey.h"
#include "platform/environmentstrings.h"
#include "platform/messageboxpolicy.h"
#include "platform/wow64process.h"
#include "widgets/displaycheck.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <log4cplus/consoleappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <algorithm>
#include <memory>
#include <optional>

using platform::SettingsScope;
using quillmere::common::RegistryKey;
using quillmere::common::RegistryValue;

namespace {

const char SETUP_TITLE[] = "Quillmere ZQN Scan Setup";
const char RETRIEVAL_ERROR[] = "Error retrieving ZQN Scan installation directory!";
const char UPDATE_ERROR[] = "Error updating ZQN Scan Remote Desktop Client Add-on configuration!";
const char ADDINS_KEY[] = "Software\\Microsoft\\Terminal Server Client\\Default\\AddIns\\";
// The folder is read into 2048 bytes and the path built in 1024 characters, both
// with their terminating zero: what does not fit is an error, never cut short.
constexpr int MAX_FOLDER_LENGTH = 1023;
constexpr int MAX_PATH_LENGTH = 1023;

// A box needs a GUI application, made only when one is shown, so that a
// registration that succeeds, or runs without boxes, needs no display. With
// no display the text goes to standard error alone, as with boxes suppressed.
void report(int &argc, char **argv, const char *text)
{
    std::unique_ptr<QApplication> application;
    if (!platform::messageBoxesSuppressed() && quillmere::widgets::isDisplayNamed(argc, argv))
        application = std::make_unique<QApplication>(argc, argv);
    quillmere::widgets::showMessageBox(QString::fromLatin1(text), QString::fromLatin1(SETUP_TITLE));
}

// The installation folder of the machine, expanded when stored as an
// expandable string; none when it is absent, of another type, empty (the add-in
// would be named at the root) or too long.
std::optional<QString> installDir()
{
    const RegistryKey key(SettingsScope::Machine, QStringLiteral("SOFTWARE\\Quillmere\\ZQN-SCAN"));
    const std::optional<RegistryValue> value = key.value(QStringLiteral("installDir"));
    if (!value || (value->type != RegistryValue::String && value->type != RegistryValue::ExpandString))
        return std::nullopt;
    const QString folder = value->type == RegistryValue::String
                               ? value->data
                               : QString::fromStdString(platform::expandEnvironmentStrings(value->data.toStdString()));
    if (folder.isEmpty() || value->data.size() > MAX_FOLDER_LENGTH || folder.size() > MAX_FOLDER_LENGTH)
        return std::nullopt;
    return folder;
}

bool isSeparator(QChar character)
{
    return character == QLatin1Char('/') || character == QLatin1Char('\\');
}

// The file name after the folder with exactly one separator between them, in
// the folder's own style: its last separator ("\" as the installer writes
// the folder, or "/"), "/" when it has none.
QString addInPath(QString folder, const char *fileName)
{
    const auto last = std::find_if(folder.crbegin(), folder.crend(), isSeparator);
    const QChar separator = last == folder.crend() ? QLatin1Char('/') : *last;
    while (!folder.isEmpty() && isSeparator(folder.back()))
        folder.chop(1);
    return folder + separator + QLatin1String(fileName);
}

bool writeAddInName(const QString &subkey, const QString &path)
{
    if (path.isEmpty() || path.size() > MAX_PATH_LENGTH)
        return false;
    RegistryKey key(SettingsScope::User, subkey);
    return key.setValue(QStringLiteral("Name"), {RegistryValue::String, path});
}

void registerAddIn(int &argc, char **argv, const QString &folder, const char *subkey, const char *fileName)
{
    if (!writeAddInName(QLatin1String(ADDINS_KEY) + QLatin1String(subkey), addInPath(folder, fileName)))
        report(argc, argv, UPDATE_ERROR);
}

void logToStandardError()
{
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT("%m%n")));
    log4cplus::Logger::getRoot().addAppender(console);
}

} // namespace

int main(int argc, char *argv[])
{
    log4cplus::Initializer logging;
    logToStandardError();
    const std::optional<QString> folder = installDir();
    if (!folder) {
        report(argc, argv, RETRIEVAL_ERROR);
        return 0;
    }
    registerAddIn(argc, argv, *folder, "ZQNSCAN", "zqnchannel.dll");
    // Only a 32-bit program under WOW64 is on a 64-bit system, whose client
    // loads the 64-bit add-in.
    if (platform::queryWow64Process() == platform::Wow64Query::Wow64)
        registerAddIn(argc, argv, *folder, "ZQNSCAN64", "zqnchannel64.dll");
    return 0;
}
