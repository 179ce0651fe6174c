#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace testing_support {

// Gives an environment variable of this process a value while it lives, and
// then the value it had before, or none.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char *name, const QString &value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

} // namespace testing_support
