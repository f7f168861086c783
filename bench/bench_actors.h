// The files a benchmark's actors read, written to its working folder: an object
// library of the sky, a box, a small body and the AI's ray (with the bench's own
// extras), an empty AI table and the weapon table.
#pragma once

#include <vector>

#include "datakit/aiguards.h"
#include "datakit/binary.h"
#include "datakit/datakit.h"
#include "datakit/wpninfo.h"

inline void WriteActorFiles(const std::vector<datakit::ObjEntry>& extra = {}) {
    datakit::ObjectLibrary lib;
    lib.textures = {"skymoon.tga"};
    lib.entries.push_back(datakit::MakeSunMoon(0));
    lib.entries.push_back(datakit::MakeBox("Box", 10, 10, 10));
    lib.entries.push_back(datakit::MakeBox("Tetra", 2, 5, 2));
    lib.entries.insert(lib.entries.end(), extra.begin(), extra.end());
    lib.entries.push_back(datakit::MakeLof());
    datakit::WriteObjectLibrary("objects.dat", lib);
    datakit::WriteBytes("aiinfo.dat", "");
    datakit::WriteWpnInfo("WpnInfo.dat", datakit::WpnInfoTable{});
}
