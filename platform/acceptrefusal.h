#pragma once

// Accepting connections when the process has no descriptor left. Internal to
// platform/.
namespace platform::acceptrefusal {

// Sets a descriptor aside for refusing clients later; listeners call it when
// they start, while descriptors are still to be had.
void keepSpareDescriptor();

// accept4 on a listening socket, with one difference: when the process has no
// descriptor left for the client, the client is taken with the spare descriptor
// and closed at once. It learns it was refused, instead of waiting unseen in the
// listener's queue for as long as the shortage lasts. Returns -1 with errno kept
// from the failed accept then.
int acceptOrRefuse(int listener);

} // namespace platform::acceptrefusal
