/*
 * Keeps the page at full size beside a copy scaled to the widget. Setting an image or resizing
 * rebuilds the copy from the original, so repeated resizing loses no detail; painting only draws
 * it.
 */
#include "qtgui/imageview.h"

#include <QPainter>

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    rescale();
    update();
}

void ImageView::resizeEvent(QResizeEvent *)
{
    rescale();
}

void ImageView::rescale()
{
    m_picture = m_image.isNull() ? QPixmap()
                                 : QPixmap::fromImage(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2, m_picture);
}
