// Leaks that a sanitizer build reports of code that is not ours, told to the
// leak checker of every program and test, which reads this hook at exit:
// - Qt 5.15's offscreen platform plugin, which widget tests run on, never
//   frees the screen and cursor it creates with the application, once per
//   process.
// - log4cplus starts its thread pool as the library loads. A program that
//   ends at once (a usage line, no display) can exit while the sanitizer is
//   still setting one of those threads up, and the sanitizer then reports its
//   own look-up of the thread's attributes.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
           "leak:__pthread_getattr_np\n";
}
