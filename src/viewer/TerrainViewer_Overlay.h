#pragma once

#include "core/Export.h"

// Facade of the viewer singleton: the process-wide switches of the head-up
// display every viewer window draws over its frames (all on at load).
class ORBELUNE_API TerrainViewer_Overlay {
public:
    void SetShowLogo(const bool &show);
    bool GetShowLogo() const;
    void SetShowCompass(const bool &show);
    bool GetShowCompass() const;
    void SetShowScaleBar(const bool &show);
    bool GetShowScaleBar() const;
    void SetShowCameraInfo(const bool &show);
    bool GetShowCameraInfo() const;
    // The help tips.
    void SetShowHelpInfo(const bool &show);
    bool GetShowHelpInfo() const;
};
