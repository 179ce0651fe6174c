#pragma once

// Where a call was written, filled in at the call site by default arguments, so
// that a helper which logs for its caller names the caller's file and line, not
// its own (as std::source_location will, once the project moves past C++17).
namespace quillmere::common {

struct SourceLocation
{
    static constexpr SourceLocation current(const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                                            const char *function = __builtin_FUNCTION())
    {
        return {file, line, function};
    }

    const char *file;
    int line;
    const char *function;
};

} // namespace quillmere::common
