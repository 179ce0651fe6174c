#pragma once

#include "platform/windowmessages.h"

// What the reader posts to the worker's hidden window.
constexpr UINT WM_PACKET_RECEIVED = 0x459;
constexpr UINT WM_EXIT_WORKER = 0x45A;
