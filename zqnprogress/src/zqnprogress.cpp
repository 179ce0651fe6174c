#include "qtgui/zqnprogress.h"

#include "platform/windowmessages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>

#include <algorithm>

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
    const QRect screen = QGuiApplication::screens().size() > 1 ? primary->availableGeometry()
                                                               : primary->availableVirtualGeometry();
    // The frame goes around the window: where the platform knows it before the
    // window is shown, the window gets the room inside it.
    create();
    const QRect room = screen.marginsRemoved(windowHandle()->frameMargins());
    // A text too long for one line wraps, and the window takes the height that
    // the wrapped text needs, within the room.
    const int width = std::min(std::max(Width, sizeHint().width()), room.width());
    const int height = std::min(std::max(Height, layout()->minimumHeightForWidth(width)), room.height());
    setGeometry(room.x() + (room.width() - width) / 2, room.y() + (room.height() - height) / 2, width, height);
}

void zqnprogress::attachTo(HWND parent)
{
    SetParent(nativeHandle(), parent);
}

void zqnprogress::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
