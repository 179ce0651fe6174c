#pragma once

#include "twain/twaintypes.h"

class QImage;

// Where the scanner test's DSM wrapper leaves what it finds: the data sources
// it lists and the pages it shows. The program's context collects them for
// its window.
class ScanResultSink
{
public:
    virtual ~ScanResultSink() = default;

    virtual void addDataSource(const TW_IDENTITY &identity) = 0;
    virtual void showImage(const QImage &image) = 0;
};
