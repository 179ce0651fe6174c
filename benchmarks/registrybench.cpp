// Registers a client's data sources in the relay's source registry, as the
// start-up handshake does, for growing numbers of sources. The time per source
// should stay flat: a registry that searches its records makes it grow.
//
// Usage: registrybench [largest count]   (default 70000)
#include "datasourcemanager/datasourcemanagerentrypoint.h"
#include "utilities/silentlogging.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace {

double registerSources(std::uint32_t count)
{
    DataSourceManagerEntryPoint registry;
    TW_IDENTITY identity;
    std::memset(&identity, 0, sizeof identity);
    QElapsedTimer timer;
    timer.start();
    for (std::uint32_t source = 1; source <= count; ++source) {
        VirtualDataSource::Identifier identifier{};
        std::memcpy(identifier.data(), &source, sizeof source);
        registry.addOrReactivate(1, source, identifier, identity);
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The registry logs, and nothing here is to be read but the figures.
    quillmere::logging::silenceUnconfiguredLogging();
    const std::uint32_t largest = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 70000;
    for (std::uint32_t count = largest / 7; count <= largest; count *= 7) {
        const double seconds = registerSources(count);
        std::printf("%u sources: %.3f s, %.2f us per source\n", count, seconds, seconds * 1e6 / count);
    }
    return 0;
}
