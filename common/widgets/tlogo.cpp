#include "widgets/tlogo.h"

#include <QPainter>
#include <QSvgRenderer>

namespace quillmere::common {

TLogo::TLogo(QWidget *parent)
    : QLabel(parent)
    , m_renderer(new QSvgRenderer(this))
{}

bool TLogo::loadSvg(const QString &fileName, const QRectF &target)
{
    // A renderer drops its image even when a load fails, so the new file is
    // tried in a renderer of its own first.
    auto *candidate = new QSvgRenderer(this);
    if (!candidate->load(fileName) || !candidate->isValid()) {
        delete candidate;
        return false;
    }
    delete m_renderer;
    m_renderer = candidate;
    m_target = target;
    update();
    return true;
}

void TLogo::paintEvent(QPaintEvent *event)
{
    if (m_renderer->isValid()) {
        QPainter painter(this);
        m_renderer->render(&painter, m_target);
    }
    QLabel::paintEvent(event);
}

} // namespace quillmere::common
