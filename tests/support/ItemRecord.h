#pragma once

#include <cstdint>
#include <vector>

#include "core/CLockable.h"
#include "scene/CInfoTreeItem.h"
#include "scene/CMemoryStream.h"
#include "scene/ProjectFile.h"
#include "scene/SceneLock.h"
#include "scene/WriteVisitor.h"

namespace test {

// The whole record the project file holds for the item: every stored
// property, base part first.
inline std::vector<uint8_t> RecordOf(CInfoTreeItem &item) {
    CMemoryStream stream;
    WriteVisitor writer(stream, ProjectFormat::kCurrentVersion);
    {
        ScopedLock scene(&SceneLock());
        item.accept(writer);
    }
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

} // namespace test
