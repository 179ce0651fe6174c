#pragma once

#include "support/wirebytes.h"

#include <string>

// One line about a packet for the stand-in's report: its type, length, number
// and connection ids, and its bytes in hex when it is short, or else the CRC-32
// of its payload, by which a test knows a long packet arrived whole.
std::string packetReport(const wire::Bytes &bytes);
