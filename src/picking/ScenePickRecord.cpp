/*
 * Gives each thread a record of its own, built on first use and kept until the thread ends.
 */
#include "picking/ScenePickRecord.h"

ScenePickRecord &ScenePick() {
    thread_local ScenePickRecord record;
    return record;
}
