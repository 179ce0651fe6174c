// A library that the loader tests look for.
extern "C" int zqnTestModuleAnswer()
{
    return 42;
}
