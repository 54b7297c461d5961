// Storage of the process-wide discovery values.
#include "addonseek/DiscoveryState.h"

namespace addonseek {

DiscoveryState& discoveryState()
{
    static DiscoveryState state;
    return state;
}

void resetDiscoveryState()
{
    discoveryState() = DiscoveryState();
}

} // namespace addonseek
