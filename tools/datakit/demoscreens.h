// The demo's screens around the play: the display's pictures, the dialogue, the
// mission's introduction and the briefing with the level map.
#pragma once

#include <string>

namespace datakit {

// The demo speaks one language: every column of its text tables holds it.
constexpr int kDemoLanguages = 5;

// Writes them into the data folder (24bits/, SOUNDS/DIALOGUE/, LEVEL1/ and
// dialogue.dat); false when a file cannot be written.
bool WriteDemoScreens(const std::string& dir);

}  // namespace datakit
