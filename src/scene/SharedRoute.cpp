/*
 * Gives back one share; fetch_sub returns the old count, so 1 means the last.
 */
#include "scene/SharedRoute.h"

void SharedRoute::DropShare() {
    if (m_shares.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}
