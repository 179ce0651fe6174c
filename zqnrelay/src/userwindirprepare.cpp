#include "helpers/userwindirprepare.h"

#include "platform/filemuipath.h"
#include "platform/systemfolders.h"
#include "platform/windowsversion.h"
#include "utilities/componentlogger.h"
#include "utilities/executableinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <log4cplus/loggingmacros.h>

using quillmere::common::ExecutableInfo;

namespace {

ZQN_COMPONENT_LOGGER("WDirPrep")

constexpr int DataSourceCopies = 10;
constexpr qint64 CopyChunkSize = 1 << 16;
// The DSM and its helpers by their names here: libraries end in ".so", and
// programs have no ".exe".
const char Dsm[] = "twain_32.so";
const char *const DsmHelpers[] = {"twain.so", "twunk_16", "twunk_32"};
// The DSM that Windows Server 2003 needs in place of its own, in the installation folder.
const char Server2003DsmFix[] = "tdsm2003.fix";

bool createDirectory(const QString &parent, const QString &name)
{
    QDir folder(parent);
    const QString path = folder.filePath(name);
    if (QFileInfo(path).isDir())
        return true;
    if (!folder.mkdir(name)) {
        LOG4CPLUS_FATAL(logger(), "Creating directory:" << name.toStdString() << " in directory "
                                                         << parent.toStdString() << " failed!");
        return false;
    }
    LOG4CPLUS_DEBUG(logger(), "Creating directory " << path.toStdString());
    return true;
}

void logCopied(const QString &source, const QString &target)
{
    LOG4CPLUS_DEBUG(logger(), "Copied file " << source.toStdString() << " to file " << target.toStdString()
                                             << " sucessfully!");
}

void logCopyFailed(const QString &source, const QString &target)
{
    LOG4CPLUS_FATAL(logger(), "Copying file " << source.toStdString() << " to file " << target.toStdString()
                                              << " failed!");
}

// Never overwrites.
void copyFile(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target))
        return;
    if (QFile::copy(source, target))
        logCopied(source, target);
    else
        logCopyFailed(source, target);
}

void logCannotReplace(const QString &target)
{
    LOG4CPLUS_FATAL(logger(), "Cannot update outdated virtual data source '"
                                  << QFileInfo(target).fileName().toStdString()
                                  << "', because removing the old file failed!");
}

bool copyContents(QFile &original, QSaveFile &copy)
{
    while (!original.atEnd()) {
        const QByteArray chunk = original.read(CopyChunkSize);
        if (chunk.isEmpty() || copy.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// The new copy is written beside the old one and takes its place in one
// rename: a copy that fails leaves the old file as it was, and an application
// that has the old library loaded keeps it intact. An old file that is
// read-only, or in a folder that cannot be written, cannot be taken away and
// stays. Unbuffered, so that a write that fails says so here and not at the
// commit.
void replaceFile(const QString &source, const QString &target)
{
    QFile original(source);
    if (!original.open(QIODevice::ReadOnly)) {
        logCopyFailed(source, target);
        return;
    }
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        logCannotReplace(target);
        return;
    }
    if (!copyContents(original, copy)) {
        logCopyFailed(source, target);
        return;
    }
    if (!copy.commit()) {
        logCannotReplace(target);
        return;
    }
    logCopied(source, target);
}

// A target is replaced only by a strictly newer source; a file without a
// version counts as 0.0.0.0.
void copyIfOutdated(const QString &source, const QString &target)
{
    const ExecutableInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return;
    const ExecutableInfo targetInfo(target);
    if (targetInfo.exists() && ExecutableInfo::isVersionGreater(sourceInfo, targetInfo))
        replaceFile(source, target);
    else
        copyFile(source, target);
}

} // namespace

UserWinDirPrepare::UserWinDirPrepare(QString dataSourceFileName, QString installDir)
    : m_dataSourceFileName(std::move(dataSourceFileName))
    , m_installDir(std::move(installDir))
    , m_systemWindowsDirectory(QDir::cleanPath(QString::fromStdString(platform::systemWindowsDirectory())))
    , m_userWindowsDirectory(QDir::cleanPath(QString::fromStdString(platform::windowsDirectory())))
    // Folder names differ by case here, so only the same path is the same folder.
    , m_private(m_userWindowsDirectory != m_systemWindowsDirectory)
{
    if (m_private)
        LOG4CPLUS_TRACE(logger(), "User has his own private (" << m_userWindowsDirectory.toStdString()
                                                               << ") windows directory.");
    else
        LOG4CPLUS_TRACE(logger(), "There is only a shared windows direcotry.");
}

void UserWinDirPrepare::prepare() const
{
    if (!m_private)
        return;
    createFolders();
    LOG4CPLUS_DEBUG(logger(), "Preparing virtual datasources in User Windows direcotry!");
    const QString dataSource = m_installDir + m_dataSourceFileName;
    for (int n = 1; n <= DataSourceCopies; ++n)
        copyIfOutdated(dataSource, dataSourceFolder() + QStringLiteral("/zqnDS_%1.ds").arg(n));
    LOG4CPLUS_DEBUG(logger(), "Preparing twain_32 datasource manager in User Windows direcotry!");
    if (!isTwainDsmPresent()) {
        LOG4CPLUS_WARN(logger(), "Cannot find twain_32.dll in the Windows directory. Maybe twain is not working correct!");
        return;
    }
    const QString dsm = m_userWindowsDirectory + '/' + Dsm;
    if (!installServer2003DsmFix(dsm))
        copyIfOutdated(m_systemWindowsDirectory + '/' + Dsm, dsm);
    for (const char *file : DsmHelpers)
        copyIfOutdated(m_systemWindowsDirectory + '/' + file, m_userWindowsDirectory + '/' + file);
    copyLanguageFiles();
}

bool UserWinDirPrepare::isTwainDsmPresent() const
{
    return QFileInfo::exists(m_systemWindowsDirectory + '/' + Dsm);
}

// Windows Server 2003 gets the installation's own DSM, whatever the version of
// the copy in place; other systems the system's DSM.
bool UserWinDirPrepare::installServer2003DsmFix(const QString &target) const
{
    const std::optional<platform::WindowsVersion> version = platform::windowsVersion();
    if (!version || version->major != 5 || version->minor != 2)
        return false;
    const QString fix = m_installDir + Server2003DsmFix;
    if (QFileInfo::exists(target))
        replaceFile(fix, target);
    else
        copyFile(fix, target);
    return true;
}

// The DSM's texts, in every language the system has them in; a copy in place
// is kept.
void UserWinDirPrepare::copyLanguageFiles() const
{
    const std::string systemDsm = (m_systemWindowsDirectory + '/' + Dsm).toStdString();
    for (const platform::LanguageFile &file : platform::fileMuiPaths(systemDsm)) {
        const QString language = QString::fromStdString(file.language);
        const QString source = QString::fromStdString(file.path);
        if (createDirectory(m_userWindowsDirectory, language))
            copyFile(source, m_userWindowsDirectory + '/' + language + '/' + QFileInfo(source).fileName());
    }
}

// The Windows directory itself first: a session's private one may not exist yet.
void UserWinDirPrepare::createFolders() const
{
    const QFileInfo user(m_userWindowsDirectory);
    createDirectory(user.path(), user.fileName());
    createDirectory(m_userWindowsDirectory, QStringLiteral("twain_32"));
    createDirectory(m_userWindowsDirectory + QStringLiteral("/twain_32"), QStringLiteral("zqnDs"));
}

QString UserWinDirPrepare::dataSourceFolder() const
{
    return m_userWindowsDirectory + QStringLiteral("/twain_32/zqnDs");
}
