#pragma once

#include "utilities/dsmbase.h"

#include <QString>

class ScanResultSink;

// The scanner test's TWAIN driver: lists the data sources into the sink,
// transfers every pending page of the enabled source by native transfer,
// shows each in turn and keeps the last one, which it saves as a BMP file.
// Logger "DSMW". Everything runs on the thread of the window that owns it.
class DSMWrapper : public DSMBase
{
public:
    explicit DSMWrapper(ScanResultSink &sink);
    ~DSMWrapper() override;

    const QString &dsmFileName() const { return m_dsmFileName; }
    void setDsmFileName(const QString &fileName) { m_dsmFileName = fileName; }

    // Asks the enabled source, on a window message, for the notification it
    // has waiting (MSG_XFERREADY, MSG_CLOSEDSREQ, ...), MSG_NULL when none.
    TW_UINT16 processEvent();
    // The source said it has pages ready.
    void beginTransfer() { setState(5); }
    bool getImageInfo();
    // True when every page came, or the user cancelled. Whatever goes wrong,
    // the transfer is ended on the source, so that it can be disabled.
    bool transferImages();
    bool saveImage(const QString &path);
    bool hasImage() const { return m_dib != 0; }

protected:
    void onDataSourceIdentity(TW_IDENTITY identity) override;

private:
    enum class PageResult { More, Done, Failed };

    PageResult transferPage();
    PageResult finishPage();
    bool acceptImage();
    bool abandonTransfer();
    void freeImage();

    ScanResultSink &m_sink;
    QString m_dsmFileName = QStringLiteral("twain_32.dll");
    TW_IMAGEINFO m_imageInfo{};
    TW_HANDLE m_dib = 0;
};
