#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quillmere::common {

// Root of every exception the runtime throws. It carries where it was thrown,
// a message and, where there is one, a Windows error code; `what` assembles
// them into the multi-line text that catch sites log.
class BaseException : public std::exception
{
public:
    BaseException(std::wstring message, std::wstring file, std::wstring function, std::int32_t line,
                  std::uint32_t code);
    BaseException(const BaseException &other) = default;
    ~BaseException() override = default;

    // The wide text, built on first use; valid as long as the exception.
    const wchar_t *wideWhat() const;
    // The same text as UTF-8, for std::exception handlers.
    const char *what() const noexcept override;
    virtual std::optional<std::wstring> className() const;

    std::int32_t line() const { return m_line; }
    const std::wstring &file() const { return m_file; }
    const std::wstring &function() const { return m_function; }
    const std::wstring &message() const { return m_message; }
    std::uint32_t code() const { return m_code; }

private:
    void buildText() const;

    std::int32_t m_line;
    std::wstring m_file;
    std::wstring m_function;
    std::wstring m_message;
    std::uint32_t m_code;
    // The system's own text for the code, when the code came from the system.
    std::optional<std::string> m_systemText;
    mutable std::wstring m_text;
    mutable std::string m_narrowText;
};

// The text a catch site logs: a BaseException's wide text, else the standard one.
std::string exceptionText(const std::exception &exception);

// "void a::b::C::f(int) const" -> "a::b::C::f": the qualified name a throw site reports.
std::wstring qualifiedFunctionName(const char *prettyFunction);

} // namespace quillmere::common

// Declares an exception class that adds nothing but its class name.
#define ZQN_DECLARE_EXCEPTION(Name, Base)                                                                              \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        std::optional<std::wstring> className() const override { return std::wstring(L## #Name); }                     \
    }

#define ZQN_WIDEN2(text) L##text
#define ZQN_WIDEN(text) ZQN_WIDEN2(text)

// Throws `Exception` with the throw site's file, qualified function and line.
#define ZQN_THROW_CODE(Exception, message, code)                                                                       \
    throw Exception(message, ZQN_WIDEN(__FILE__), ::quillmere::common::qualifiedFunctionName(__PRETTY_FUNCTION__),     \
                    __LINE__, code)
#define ZQN_THROW(Exception, message) ZQN_THROW_CODE(Exception, message, 0)
