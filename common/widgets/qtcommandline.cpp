#include "widgets/qtcommandline.h"

namespace quillmere::widgets {

namespace {

// What an option of Qt takes with it.
enum class Takes {
    Nothing,
    // The next argument; a last one goes alone.
    NextIfAny,
    // The next argument; a last one is left to the program.
    Next,
    // The next argument, or its own "=value"; a last one without is left to
    // the program.
    NextOrJoined,
};

struct QtOption
{
    const char *name;
    Takes takes;
};

const QtOption QT_OPTIONS[] = {
    {"platform", Takes::NextIfAny},
    {"platformpluginpath", Takes::NextIfAny},
    {"platformtheme", Takes::NextIfAny},
    {"plugin", Takes::NextIfAny},
    {"qwindowgeometry", Takes::NextIfAny},
    {"qwindowicon", Takes::NextIfAny},
    {"qwindowtitle", Takes::NextIfAny},
    {"geometry", Takes::NextIfAny},
    {"icon", Takes::NextIfAny},
    {"title", Takes::NextIfAny},
    {"display", Takes::Next},
    {"name", Takes::Next},
    {"session", Takes::Next},
    {"visual", Takes::Next},
    {"qmljsdebugger", Takes::NextOrJoined},
    {"style", Takes::NextOrJoined},
    {"stylesheet", Takes::NextOrJoined},
    {"dograb", Takes::Nothing},
    {"nograb", Takes::Nothing},
    {"qdebug", Takes::Nothing},
    {"qdevel", Takes::Nothing},
    {"reverse", Takes::Nothing},
    {"testability", Takes::Nothing},
    {"widgetcount", Takes::Nothing},
};

// The option of Qt that `argument` is, "-name" or "--name", or "-name=value"
// where Qt takes that; none for an argument of the program's.
const QtOption *qtOptionOf(const QByteArray &argument)
{
    if (!argument.startsWith('-'))
        return nullptr;
    const QByteArray option = argument.mid(argument.startsWith("--") ? 2 : 1);
    for (const QtOption &known : QT_OPTIONS) {
        if (option == known.name
            || (known.takes == Takes::NextOrJoined && option.startsWith(QByteArray(known.name) + '=')))
            return &known;
    }
    return nullptr;
}

} // namespace

QtCommandLine::QtCommandLine(int argc, char **argv)
{
    for (int index = 1; index < argc; ++index) {
        const QByteArray argument(argv[index]);
        const QtOption *option = qtOptionOf(argument);
        const bool joined = argument.contains('=');
        const bool last = index + 1 == argc;
        if (option == nullptr
            || (last && !joined && (option->takes == Takes::Next || option->takes == Takes::NextOrJoined))) {
            m_arguments.append(QString::fromLocal8Bit(argument));
        } else if (joined) {
            m_values.insert(option->name, argument.mid(argument.indexOf('=') + 1));
        } else if (option->takes != Takes::Nothing && !last) {
            m_values.insert(option->name, QByteArray(argv[++index]));
        }
    }
}

} // namespace quillmere::widgets
