#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace quillmere::widgets {

// A command line as a program with windows sees it once Qt has taken its own
// options out ("-platform offscreen", "--reverse", "-style=fusion", ...), read
// without a display: Qt takes them out only as it connects to one. Besides
// Qt's options for every platform, those of X count as Qt's too, as on the
// platform Qt takes unless told otherwise.
class QtCommandLine
{
public:
    QtCommandLine(int argc, char **argv);

    // What Qt leaves to the program, without the program's name.
    const QStringList &arguments() const { return m_arguments; }
    // The value of Qt's option `name` ("platform" for "-platform xcb"), the
    // last one given; empty when it is not given.
    QByteArray value(const QByteArray &name) const { return m_values.value(name); }

private:
    QStringList m_arguments;
    QHash<QByteArray, QByteArray> m_values;
};

} // namespace quillmere::widgets
