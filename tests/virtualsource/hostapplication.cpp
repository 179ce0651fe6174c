/*
 * Drives a TWAIN data source from the application side, pumping the window message queue itself.
 * Requests go through one DSM entry point, with a null destination for the manager and m_source
 * for the source. The manager is opened on construction; callers then go through open, enable,
 * waitForNotification, disable and close in that order, before destruction closes the manager.
 */
#include "hostapplication.h"

#include "platform/wait.h"
#include "platform/windowmessages.h"

#include <QElapsedTimer>

#include <algorithm>

HostApplication::HostApplication()
    : m_window(createApplicationWindow())
    , m_identity(applicationIdentity("Host application"))
{
    m_dsmOpen = m_dsm.isLoaded() && toDsm(DAT_PARENT, MSG_OPENDSM, &m_window) == TWRC_SUCCESS;
}

HostApplication::~HostApplication()
{
    // The manager was opened with this window as parent, so it is closed while the window still
    // exists.
    if (m_dsmOpen)
        toDsm(DAT_PARENT, MSG_CLOSEDSM, &m_window);
    DestroyWindow(m_window);
}

std::vector<std::string> HostApplication::sourceNames()
{
    std::vector<std::string> names;
    TW_IDENTITY identity{};
    for (TW_UINT16 MSG = MSG_GETFIRST; toDsm(DAT_IDENTITY, MSG, &identity) == TWRC_SUCCESS; MSG = MSG_GETNEXT) {
        names.push_back(productName(identity));
        identity = {};
    }
    return names;
}

TW_UINT16 HostApplication::open(const std::string &productName)
{
    TW_IDENTITY identity{};
    for (TW_UINT16 MSG = MSG_GETFIRST; toDsm(DAT_IDENTITY, MSG, &identity) == TWRC_SUCCESS; MSG = MSG_GETNEXT) {
        // The parameter hides the free function, hence the leading ::. If several sources share
        // the name, the last one enumerated wins.
        if (::productName(identity) == productName)
            m_source = identity;
        identity = {};
    }
    return toDsm(DAT_IDENTITY, MSG_OPENDS, &m_source);
}

TW_UINT16 HostApplication::toSource(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    return m_dsm.call(&m_identity, &m_source, DG, DAT, MSG, data);
}

TW_UINT16 HostApplication::toDsm(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    return m_dsm.call(&m_identity, nullptr, DG_CONTROL, DAT, MSG, data);
}

TW_UINT16 HostApplication::condition(bool ofSource)
{
    // Zeroed first, so a status call that fills nothing in reads as TWCC_SUCCESS.
    TW_STATUS status{};
    m_dsm.call(&m_identity, ofSource ? &m_source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

TW_UINT16 HostApplication::enable(TW_USERINTERFACE &userInterface)
{
    return toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface);
}

TW_UINT16 HostApplication::disable()
{
    TW_USERINTERFACE userInterface{0, 0, m_window};
    return toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &userInterface);
}

TW_UINT16 HostApplication::close()
{
    return toDsm(DAT_IDENTITY, MSG_CLOSEDS, &m_source);
}

TW_UINT16 HostApplication::waitForNotification(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    MSG message{};
    const std::vector<platform::Waitable> queue{platform::Waitable::readable(zqnMessageQueueDescriptor())};
    while (timer.elapsed() < timeoutMs) {
        if (!PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            // Sleeps only once the queue is empty. Time may run out after the loop test: with
            // timeoutMs 100 and 101 elapsed, the unclamped -1 would become a wait of 4294967295
            // ms.
            platform::waitForAny(queue, static_cast<std::uint32_t>(std::max<qint64>(0, timeoutMs - timer.elapsed())));
            continue;
        }
        TW_EVENT event{0, MSG_NULL};
        // A message the source consumes without raising a notification leaves MSG_NULL, so pumping
        // continues.
        if (toSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT && event.TWMessage != MSG_NULL)
            return event.TWMessage;
    }
    return MSG_NULL;
}
