#include "helpers/receivedpacket.h"

#include "packet/basepacket.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

namespace {

ZQN_COMPONENT_LOGGER("initialization")

// Types up to this one are TWAIN triplets; 0xFFFF and the tunnel's own types lie above.
constexpr std::uint32_t HighestTripletType = 0xFFFE;

} // namespace

void handleReceivedPacket(const quillmere::packet::BasePacket &packet)
{
    if (packet.getType() > HighestTripletType)
        return;
    LOG4CPLUS_WARN(logger(), "Triplet packet of type 0x" << std::hex << packet.getType() << std::dec
                                                         << " dropped: this worker does not execute triplets yet");
}
