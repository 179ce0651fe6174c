#pragma once

#include "twain/scanresultsink.h"

#include <QImage>

#include <vector>

// What the scanner test's DSM wrapper lists and shows, kept for a test to read.
class RecordingSink : public ScanResultSink
{
public:
    void addDataSource(const TW_IDENTITY &identity) override { sources.push_back(identity); }
    void showImage(const QImage &image) override { images.push_back(image); }

    std::vector<TW_IDENTITY> sources;
    std::vector<QImage> images;
};
