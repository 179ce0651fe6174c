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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rescale();

    QImage m_image;
    QPixmap m_picture;
};
