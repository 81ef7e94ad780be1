/*
 * Creates the shared navigation settings on the first call; later calls return the same object.
 */
#include "viewer/NavigationState.h"

NavigationSettings &GetNavigationSettings() {
    static NavigationSettings settings;
    return settings;
}
