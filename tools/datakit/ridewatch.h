// The script of a vehicle the player can ride: whoever comes to it and asks gets
// in; every half second it asks whether the local player sits in it, and once he
// does it says so and from then on logs where it is, each second, until he is
// out and it stands still (it says so), when the watch begins again. The boat,
// the biplane and the jeep use it, each under its own name.
#pragma once

#include <string>

namespace datakit {

// The script text for the vehicle whose body is the object `body`; its lines
// read "The player has the <label> <kind>", "<label> x <X>" (y, z likewise),
// with `bank` also "<label> right y <Y>" after them: the height of the tip of
// the body's right axis, 0 while it flies level (Y grows downward); and once he
// is out and it stands still, "The player has left the <label>, at rest <kind>".
std::string RideWatchScript(const std::string& body, const std::string& label, bool bank = false);

}  // namespace datakit
