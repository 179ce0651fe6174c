/*
 * Stores where and why an exception was thrown and turns that into text on demand. wideWhat() has
 * buildText() assemble the wide text on the first call, and what() converts that to UTF-8 in a
 * cache of its own. Building late also lets the virtual className() answer for the derived class,
 * which it could not do from the base constructor.
 */
#include "utilities/baseexception.h"

#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <QString>

namespace quillmere::common {

// A code of 0 means that there is no error code: no system text is looked up, and buildText()
// leaves out the code lines.
BaseException::BaseException(std::wstring message, std::wstring file, std::wstring function, std::int32_t line,
                             std::uint32_t code)
    : m_line(line)
    , m_file(std::move(file))
    , m_function(std::move(function))
    , m_message(std::move(message))
    , m_code(code)
    , m_systemText(code != 0 ? platform::systemTextOf(code) : std::nullopt)
{}

// Empty here, so buildText() falls back to "Exception"; ZQN_DECLARE_EXCEPTION overrides it with
// the class's name.
std::optional<std::wstring> BaseException::className() const
{
    return std::nullopt;
}

const wchar_t *BaseException::wideWhat() const
{
    // The built text starts with a line break, so an empty string can only mean that it is not
    // built yet.
    if (m_text.empty())
        buildText();
    return m_text.c_str();
}

const char *BaseException::what() const noexcept
{
    if (m_narrowText.empty())
        m_narrowText = QString::fromStdWString(wideWhat()).toStdString();
    return m_narrowText.c_str();
}

void BaseException::buildText() const
{
    std::wstring text = L"\n";
    text += className().value_or(L"Exception");
    text += L"\n";
    // A line of -1 leaves the throw site out of the text.
    if (m_line == -1)
        text += L" thrown.";
    else
        text += L" thrown at " + m_file + L"/" + m_function + L"/" + std::to_wstring(m_line) + L".";
    text += L"\n";
    text += L"Message was: " + m_message;
    if (m_code != 0) {
        text += L"\nError code: " + std::to_wstring(m_code);
        text += L"\nError descripton: "
                + platform::systemMessage(m_code).value_or(L"Error while converting errornumber to string!");
        if (m_systemText)
            text += L"System text: " + QString::fromStdString(*m_systemText).toStdWString();
    }
    m_text = std::move(text);
}

std::string exceptionText(const std::exception &exception)
{
    if (const auto *base = dynamic_cast<const BaseException *>(&exception))
        return QString::fromStdWString(base->wideWhat()).toStdString();
    return exception.what();
}

std::wstring qualifiedFunctionName(const char *prettyFunction)
{
    const std::string signature(prettyFunction);
    // Without a '(' the position is npos, and substr() then keeps the whole signature.
    const auto parameters = signature.find('(');
    const auto head = signature.substr(0, parameters);
    // The last space before the parameters ends the return type. A constructor has none, so
    // "a::C::C(int)" gives "a::C::C".
    const auto nameStart = head.rfind(' ');
    const auto name = nameStart == std::string::npos ? head : head.substr(nameStart + 1);
    return QString::fromStdString(name).toStdWString();
}

} // namespace quillmere::common
