// Qt 5.15's offscreen platform plugin, which widget tests run on, never frees
// the screen and cursor it creates with the application: a leak of Qt's, once
// per process. The sanitizer reads these hooks at start and at exit; full
// allocation stacks let the suppression name the one place.
extern "C" __attribute__((used)) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
