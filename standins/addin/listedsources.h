#pragma once

#include "addinconfig.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// The data sources of this computer as the add-in learns them: from the lines
// that the lister (zqnenum) writes, one block of "ZQNDSLIST:" lines a source.
// Lines without that prefix (a console log) are passed over.
std::vector<AddinConfig::Source> listedSources(const QByteArray &listing, std::uint32_t firstRemoteId);

// Runs the lister, as the add-in does, and returns what it wrote; throws
// std::invalid_argument when it does not run to its end.
QByteArray runLister(const QString &program);
