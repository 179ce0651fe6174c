#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The last scanned page, scaled to the widget with its aspect ratio kept and
// centred in it.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    explicit ImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    const QPixmap &picture() const { return m_picture; }
    // The least room in which a page can still be made out: a window short of
    // room, with long data-source names, grows instead of squeezing the page.
    QSize minimumSizeHint() const override { return QSize(200, 150); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rescale();

    QImage m_image;
    QPixmap m_picture;
};
