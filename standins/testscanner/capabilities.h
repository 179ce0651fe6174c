#pragma once

#include "scannersettings.h"
#include "twain/twaintypes.h"

#include <map>
#include <vector>

// The capabilities the test scanner answers: those every source must answer,
// and the transfer count, pixel type and mechanism an application may set.
class Capabilities
{
public:
    explicit Capabilities(const ScannerSettings &settings);

    // Answers one DAT_CAPABILITY call; a failure sets `condition`.
    TW_UINT16 handle(TW_UINT16 MSG, TW_CAPABILITY &capability, bool maySet, TW_UINT16 &condition);

    TW_UINT16 pixelType() const { return static_cast<TW_UINT16>(m_values.at(ICAP_PIXELTYPE).current); }
    int bitDepth() const { return static_cast<int>(m_values.at(ICAP_BITDEPTH).current); }
    TW_UINT16 transferMechanism() const { return static_cast<TW_UINT16>(m_values.at(ICAP_XFERMECH).current); }
    // -1 for all pages, else the number of pages the application wants.
    TW_INT16 transferCount() const { return static_cast<TW_INT16>(m_values.at(CAP_XFERCOUNT).current); }

private:
    struct Value
    {
        TW_UINT16 itemType;
        TW_UINT32 current;
        TW_UINT32 defaultValue;
        // The values MSG_SET accepts; empty when the value cannot be set. An
        // enumeration is answered to MSG_GET when there is more than one.
        std::vector<TW_UINT32> allowed;
        // Answered to MSG_GET as a range of the one allowed value.
        bool range = false;
    };

    void define(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value, std::vector<TW_UINT32> allowed = {},
                bool range = false);
    void answerGet(TW_CAPABILITY &capability, const Value &value) const;
    TW_UINT16 set(TW_UINT16 cap, Value &value, const TW_CAPABILITY &capability, TW_UINT16 &condition);
    void followPixelType();

    std::map<TW_UINT16, Value> m_values;
    // The depth of the settings' pixel type, which it has again whenever it is set.
    TW_UINT16 m_settingsPixelType;
    int m_settingsBitDepth;
};
