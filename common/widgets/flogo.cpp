#include "widgets/flogo.h"

#include "widgets/tlogo.h"

#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

namespace quillmere::common {

FLogo::FLogo(QWidget *parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout)
    , m_label(new TLogo(this))
    , m_separator(new QFrame(this))
{
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_label->setTextFormat(Qt::RichText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setWordWrap(true);
    m_label->setFont(QFont(QStringLiteral("Arial"), 16));
    m_layout->addWidget(m_label);

    m_separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_separator->setLineWidth(4);
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    m_layout->addWidget(m_separator);

    setLayout(m_layout);
    updateGeometry();
    m_label->setStyleSheet(QStringLiteral("background: QLinearGradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
                                          "#ccccff, stop: 1 #ffffff);"));
}

void FLogo::attachTo(QWidget *widget)
{
    QLayout *layout = widget->layout();
    if (layout == nullptr)
        layout = new QVBoxLayout(widget);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    if (auto *box = qobject_cast<QBoxLayout *>(layout))
        box->addWidget(this, 0);
    else
        layout->addWidget(this);
    m_attachedLayout = layout;
}

void FLogo::setText(const QString &title, int indent)
{
    m_title = title;
    m_indent = indent;
    // Both at once: a title holding "%1" must stay as it is.
    m_label->setText(
        QStringLiteral("<table><td width=%1></td><td>%2</td></table>").arg(QString::number(indent), title));
    keepTitleOnOneLine();
    if (m_attachedLayout != nullptr)
        m_attachedLayout->invalidate();
}

void FLogo::setFont(const QFont &font)
{
    m_label->setFont(font);
    keepTitleOnOneLine();
}

// The windows give the strip a fixed height, with room for one line of title:
// a title wrapped onto a second line would be cut, so the strip is never
// narrower than the title on one line.
void FLogo::keepTitleOnOneLine()
{
    QTextDocument line;
    line.setDocumentMargin(0);
    line.setDefaultFont(m_label->font());
    line.setHtml(m_label->text());
    m_label->setMinimumWidth(qCeil(line.idealWidth()));
}

bool FLogo::loadSvg(const QString &fileName, const QRectF &target)
{
    return m_label->loadSvg(fileName, target);
}

} // namespace quillmere::common
