#pragma once

#include <QFrame>
#include <QString>

class QLayout;
class QVBoxLayout;

namespace quillmere::common {

class TLogo;

// The header strip at the top of the programs' windows: a logo over a vertical
// gradient, a title in rich text, and a sunken line below.
class FLogo : public QFrame
{
    Q_OBJECT

public:
    explicit FLogo(QWidget *parent = nullptr);

    // Puts the strip at the end of the widget's layout (a new vertical one when
    // it has none), with no margins or spacing around it.
    void attachTo(QWidget *widget);
    // The title, indented by `indent` pixels.
    void setText(const QString &title, int indent);
    void setFont(const QFont &font);
    // False, and the logo unchanged, when the file is no SVG image.
    bool loadSvg(const QString &fileName, const QRectF &target);

    TLogo *label() const { return m_label; }

private:
    void keepTitleOnOneLine();

    QLayout *m_attachedLayout = nullptr;
    QVBoxLayout *m_layout;
    TLogo *m_label;
    QFrame *m_separator;
    QString m_title;
    int m_indent = -1;
};

} // namespace quillmere::common
