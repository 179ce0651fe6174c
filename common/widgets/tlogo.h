#pragma once

#include <QLabel>
#include <QRectF>

class QSvgRenderer;

namespace quillmere::common {

// The label of the logo strip: paints an SVG logo into a fixed rectangle and
// its rich text over it.
class TLogo : public QLabel
{
    Q_OBJECT

public:
    explicit TLogo(QWidget *parent = nullptr);

    // Replaces the logo only when the file holds a valid SVG image.
    bool loadSvg(const QString &fileName, const QRectF &target);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *m_renderer;
    QRectF m_target;
};

} // namespace quillmere::common
