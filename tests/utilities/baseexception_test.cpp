/*
 * Checks the text that exceptions produce for the log and the details a throw macro records.
 * Parameterised cases build exceptions directly and compare the whole text, while later tests
 * throw through the macros and look at what was caught. Error codes pass through the platform's
 * last-error value, which can also be filled from errno.
 */
#include "utilities/baseexception.h"

#include "platform/lasterror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

using quillmere::common::BaseException;
using quillmere::common::exceptionText;

namespace {

// The macro takes the class name into the text; a plain BaseException is logged as "Exception"
// instead.
ZQN_DECLARE_EXCEPTION(SampleException, BaseException);

// A line of -1 leaves out the whole location and a code of 0 leaves out the error lines. The flag
// named chooses between SampleException and its base.
struct TextCase
{
    const char *name;
    std::int32_t line;
    std::uint32_t code;
    bool named;
    std::wstring expected;
};

void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << c.name;
}

class BaseExceptionText : public ::testing::TestWithParam<TextCase>
{};

TEST_P(BaseExceptionText, BuildsTheLoggedText)
{
    const auto &c = GetParam();
    const std::wstring text = c.named ? SampleException(L"boom", L"file.cpp", L"ns::C::f", c.line, c.code).wideWhat()
                                      : BaseException(L"boom", L"file.cpp", L"ns::C::f", c.line, c.code).wideWhat();
    EXPECT_EQ(text, c.expected);
}

// The codes cover both outcomes of the lookup: 109 has a system text, which keeps its line end,
// and 0xC0000008 has none and gets a fixed sentence. The latter is printed unsigned, as
// 3221225480.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseExceptionText,
    ::testing::Values(
        TextCase{"UnknownLocation", -1, 0, true, L"\nSampleException\n thrown.\nMessage was: boom"},
        TextCase{"Located", 12, 0, true, L"\nSampleException\n thrown at file.cpp/ns::C::f/12.\nMessage was: boom"},
        TextCase{"NoClassName", 12, 0, false, L"\nException\n thrown at file.cpp/ns::C::f/12.\nMessage was: boom"},
        TextCase{"KnownCode", -1, 109, true,
                 L"\nSampleException\n thrown.\nMessage was: boom\nError code: 109\n"
                 L"Error descripton: The pipe has been ended.\r\n"},
        TextCase{"UnknownCode", -1, 0xC0000008, true,
                 L"\nSampleException\n thrown.\nMessage was: boom\nError code: 3221225480\n"
                 L"Error descripton: Error while converting errornumber to string!"}),
    [](const auto &info) { return std::string(info.param.name); });

// Non-ASCII letters show that the wide text arrives as UTF-8 and is not cut or replaced. Any other
// standard exception gives its what().
TEST(BaseException, CatchSitesLogTheWideTextOrTheStandardOne)
{
    EXPECT_EQ(exceptionText(SampleException(L"größe", L"f", L"g", -1, 0)),
              "\nSampleException\n thrown.\nMessage was: größe");
    EXPECT_EQ(exceptionText(std::runtime_error("plain")), "plain");
}

// A code that came from the system is logged with the system's own text beside
// the Windows one, which may say less.
TEST(BaseException, AnErrorFromTheSystemCarriesTheSystemsOwnText)
{
    errno = EMFILE;
    // Must directly follow the assignment, since a library call in between could change errno.
    platform::setLastErrorFromErrno();
    try {
        ZQN_THROW_CODE(SampleException, L"boom", platform::getLastError());
    } catch (const SampleException &exception) {
        const std::wstring text = exception.wideWhat();
        // The comparison starts at the message, because the part before it names the file and line
        // of the throw and would change with each edit.
        EXPECT_EQ(text.substr(text.find(L"Message was:")),
                  L"Message was: boom\nError code: 4\nError descripton: The system cannot open the file.\r\n"
                  L"System text: Too many open files");
    }
}

TEST(BaseException, ThrowSiteReportsItsQualifiedFunction)
{
    try {
        ZQN_THROW(SampleException, L"thrown here");
    } catch (const SampleException &exception) {
        // GoogleTest turns the suite and test names into this class name, so renaming the test
        // means changing the expected text too.
        EXPECT_EQ(exception.function(),
                  L"{anonymous}::BaseException_ThrowSiteReportsItsQualifiedFunction_Test::TestBody");
        // Only the sign is checked, so that moving the code does not break the test.
        EXPECT_GT(exception.line(), 0);
        EXPECT_EQ(exception.code(), 0u);
    }
}

} // namespace
