#pragma once

#include "answerreceiver.h"
#include "twain/twaintypes.h"

#include <string>

// Where a file transfer's page lands on the host. The worker has the client's
// source write to a file of its own and answers DAT_SETUPFILEXFER with that
// name, which means nothing here: the application goes on seeing the name it
// set, and the page lands there.
//
// An application that set up no file gets a file of the host's choosing: a
// file in the host's temporary folder, named after the base name of the
// client source's file (made safe: no folder, no leading dot, only letters,
// digits, "-", "_" and "."), created new by the user alone and written only
// as such, never through a link. The client's path itself means nothing on
// the host and is never written. MSG_GET tells the application that file (and
// MSG_GETDEFAULT and MSG_RESET, which go back to it), so it finds its page.
// The host's file goes with the session when no page came into it.
//
// A set-up that fails leaves the application's structure as it was.
class HostTransferFile
{
public:
    HostTransferFile() = default;
    ~HostTransferFile();
    HostTransferFile(const HostTransferFile &) = delete;
    HostTransferFile &operator=(const HostTransferFile &) = delete;

    // Before and after a DAT_SETUPFILEXFER goes through the tunnel. False when
    // the answer needs the host's file and none can be made.
    void beforeSetup(const TW_SETUPFILEXFER &setup);
    bool afterSetup(TW_UINT16 MSG, TW_UINT16 result, TW_SETUPFILEXFER &setup);
    // After a file transfer into the target.
    void afterTransfer(TW_UINT16 result);

    bool isKnown() const { return m_current != Current::None; }
    HostFileTarget target() const;

private:
    enum class Current { None, Application, Host };

    // The host's file, made once from the first name the client's source gives.
    bool makeHostFile(const TW_SETUPFILEXFER &clientAnswer);

    // The application's structure as it came, for the set-up under way.
    TW_SETUPFILEXFER m_asked{};
    std::string m_applicationFile;
    std::string m_hostFile;
    bool m_pageInHostFile = false;
    Current m_current = Current::None;
};
