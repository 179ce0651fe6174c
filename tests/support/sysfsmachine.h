#pragma once

#include "support/scopedenvironmentvariable.h"

#include <QTemporaryDir>

#include <vector>

namespace testing_support {

// A machine's network interfaces as sysfs shows them, in a folder that is the
// sysfs root of this process (ZQN_SYSFS_ROOT) while the object lives.
class SysfsMachine
{
public:
    struct Interface
    {
        const char *name;
        int index;
        const char *address;
        bool device = true; // a card behind it
        int addressAssignType = 0; // 0 its own, 1 random, 3 set by software
        int type = 1; // ARPHRD_ETHER
    };

    explicit SysfsMachine(const std::vector<Interface> &interfaces);

private:
    void add(const Interface &interface) const;

    QTemporaryDir m_root;
    ScopedEnvironmentVariable m_variable;
};

} // namespace testing_support
