// A stand-in error-watcher library for tests that exports no kvSetError.
extern "C" __attribute__((visibility("default"))) int kvErrorWatcherVersion()
{
    return 1;
}
