// Full allocation stacks, so that the leak checker's suppression of Qt's
// offscreen platform plugin can name the one place where it leaks.
extern "C" __attribute__((used)) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
