#pragma once

#include <QImage>
#include <QString>

// The test scanner's page p, as its interface documents the pixels: x from
// the left, y from the top.
inline QImage expectedPage(const QString &pixelType, int width, int height, int page)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int grey = (x + y + 37 * page) % 256;
            const int bw = (x / 8 + y / 8 + page) % 2 == 0 ? 255 : 0;
            image.setPixel(x, y,
                           pixelType == "RGB"    ? qRgb(x % 256, y % 256, 37 * page % 256)
                           : pixelType == "GRAY" ? qRgb(grey, grey, grey)
                                                 : qRgb(bw, bw, bw));
        }
    }
    return image;
}

inline bool samePixels(const QImage &actual, const QImage &expected)
{
    return actual.convertToFormat(QImage::Format_RGB32) == expected;
}
