/*
 * Builds class/net/<name> folders of small attribute files in a temporary folder. The environment
 * variable points there before the first interface is added, so readers should look only once the
 * constructor has finished. On destruction the variable is restored first and the folder deleted
 * after it.
 */
#include "support/sysfsmachine.h"

#include <QDir>
#include <QFile>

namespace testing_support {

namespace {

// A file that cannot be opened is skipped silently, so that attribute is simply absent.
void write(const QString &path, const QByteArray &value)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(value + '\n');
}

} // namespace

SysfsMachine::SysfsMachine(const std::vector<Interface> &interfaces)
    : m_variable("ZQN_SYSFS_ROOT", m_root.path())
{
    for (const Interface &interface : interfaces)
        add(interface);
}

void SysfsMachine::add(const Interface &interface) const
{
    const QString folder = m_root.filePath(QStringLiteral("class/net/") + QLatin1String(interface.name));
    QDir().mkpath(folder);
    write(folder + QStringLiteral("/ifindex"), QByteArray::number(interface.index));
    write(folder + QStringLiteral("/type"), QByteArray::number(interface.type));
    write(folder + QStringLiteral("/addr_len"), "6");
    write(folder + QStringLiteral("/address"), interface.address);
    write(folder + QStringLiteral("/addr_assign_type"), QByteArray::number(interface.addressAssignType));
    if (interface.device)
        QDir().mkpath(folder + QStringLiteral("/device"));
}

} // namespace testing_support
