#include "qtgui/zqnprogress.h"

#include "platform/windowmessages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int Width = 320;
constexpr int Height = 200;

} // namespace

zqnprogress::zqnprogress(const QString &text, const QString &title)
    : m_native(u"zqnprogress", 0)
{
    Q_INIT_RESOURCE(zqnprogress);
    m_form.setupUi(this);
    m_form.textLabel->setText(text);
    setWindowTitle(title);
    setWindowFlags(Qt::SubWindow | Qt::WindowStaysOnTopHint);
}

void zqnprogress::placeOnScreen()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect screen = QGuiApplication::screens().size() > 1 ? primary->geometry() : primary->virtualGeometry();
    setGeometry((screen.width() - Width) / 2, (screen.height() - Height) / 2, Width, Height);
}

void zqnprogress::attachTo(HWND parent)
{
    SetParent(nativeHandle(), parent);
}

void zqnprogress::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
