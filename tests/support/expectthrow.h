#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testing_support {

// Runs `action` and returns the `Exception` it threw, for the test to check its
// fields; a test failure and nothing when it threw none. Another type escapes.
template <class Exception, class Action>
std::optional<Exception> thrownBy(Action &&action)
{
    try {
        action();
    } catch (const Exception &exception) {
        return exception;
    }
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

// Checks that `action` throws exactly `Exception` with the class name and message
// the logs will show.
template <class Exception, class Action>
void expectThrow(Action &&action, const std::wstring &className, const std::wstring &message)
{
    const auto exception = thrownBy<Exception>(std::forward<Action>(action));
    if (!exception)
        return;
    EXPECT_EQ(exception->className().value_or(L""), className);
    EXPECT_EQ(exception->message(), message);
}

} // namespace testing_support
