// A program with the smallest possible context: it configures its logging and
// writes one line, as every program does at its first start.
#include "support/testcontext.h"

#include <log4cplus/initializer.h>
#include <log4cplus/loggingmacros.h>

int main()
{
    log4cplus::Initializer initializer;
    testing_support::TestContext context(QStringLiteral("EndPoint"));
    context.initLogging();
    LOG4CPLUS_INFO(log4cplus::Logger::getInstance("firstRun"), "first run line");
    return 0;
}
