// Brings the engine back to where it stands before its first record: no events,
// joints or animation loads of an earlier test, empty record tables, the arena
// returned, the pools' searches at entry 0, no object library open, and no
// landscape, water, horizon or sky.
#pragma once

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"

namespace rig {

// How many times the engine has been emptied in this process.
inline unsigned& EngineResets() {
    static unsigned resets = 0;
    return resets;
}

}  // namespace rig

inline void ResetEngine() {
    DeleteAllEvents();
    while (BMax > 0) FreeBumper(BMax - 1);
    ResetAnimationsForTest();
    ResetObjectStoreForTest();
    ResetPoolCursorsForTest();
    CloseObjectFileForTest();
    ResetLandForTest();
    ResetSkyForTest();
    FirstActive = nullptr;
    ++rig::EngineResets();
}

namespace rig {

// A level a fixture builds once and keeps for the tests after it in the same
// program, as long as it is still the engine's: no test has emptied the engine
// since, and the landscape is still the project it was built as. A fixture asks
// Kept() before each test and builds again (after ResetEngine) when it is not.
class KeptLevel {
public:
    bool Kept() const {
        if (!built_ || resets_ != EngineResets()) return false;
        if (landIndex_ < 0) return gLandScape == -1;
        return gLandScape == landIndex_ && landIndex_ < PMax && Pro[landIndex_] == land_ &&
               (land_->Flag & PRO_INUSE) && land_->DataIndex == landEntry_ && gLandView == viewIndex_ &&
               SunProInx == sunIndex_;
    }
    // Called once the level is built.
    void Built() {
        built_ = true;
        resets_ = EngineResets();
        landIndex_ = gLandScape;
        viewIndex_ = gLandView;
        sunIndex_ = SunProInx;
        land_ = landIndex_ >= 0 ? Pro[landIndex_] : nullptr;
        landEntry_ = land_ ? land_->DataIndex : -1;
    }

private:
    bool built_ = false;
    unsigned resets_ = 0;
    int landIndex_ = -1, viewIndex_ = -1, sunIndex_ = -1, landEntry_ = -1;
    OrgProjectStruct* land_ = nullptr;
};

}  // namespace rig
