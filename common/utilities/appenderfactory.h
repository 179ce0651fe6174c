#pragma once

#include <log4cplus/spi/factory.h>

#include <memory>
#include <mutex>

namespace quillmere::logging {

// Lets the logging configuration create `AppenderClass` (constructed from the
// appender's properties) by the class name `typeName`. Safe to call any number
// of times: the appender is registered once.
template <class AppenderClass>
void registerAppenderClass(const log4cplus::tchar *typeName)
{
    class Factory : public log4cplus::spi::AppenderFactory
    {
    public:
        explicit Factory(const log4cplus::tchar *name)
            : m_name(name)
        {}

        log4cplus::SharedAppenderPtr createObject(const log4cplus::helpers::Properties &properties) override
        {
            return log4cplus::SharedAppenderPtr(new AppenderClass(properties));
        }

        const log4cplus::tstring &getTypeName() const override { return m_name; }

    private:
        const log4cplus::tstring m_name;
    };

    static std::once_flag once;
    std::call_once(
        once, [typeName] { log4cplus::spi::getAppenderFactoryRegistry().put(std::make_unique<Factory>(typeName)); });
}

} // namespace quillmere::logging
