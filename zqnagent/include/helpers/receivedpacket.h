#pragma once

namespace quillmere::packet {
class BasePacket;
}

// Works on one packet the add-in sent, on the main thread. Packets that are no
// triplets are ignored; triplets are not executed yet: each is logged and dropped.
void handleReceivedPacket(const quillmere::packet::BasePacket &packet);
