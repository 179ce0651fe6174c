/*
 * Takes a copy of the variable's bytes before overwriting it, and keeps "unset" apart from "set
 * but empty", so the destructor either restores or removes it.
 */
#include "support/scopedenvironmentvariable.h"

namespace testing_support {

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char *name, const QString &value)
    : m_name(name)
    , m_saved(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
{
    qputenv(name, value.toUtf8());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_saved)
        qputenv(m_name, *m_saved);
    else
        qunsetenv(m_name);
}

} // namespace testing_support
