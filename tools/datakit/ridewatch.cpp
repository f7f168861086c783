/*
 * Builds a vehicle's script as one string of statements in the form AssembleScript reads, with the
 * body and label pasted in. Startup schedules watch, which compares the value from
 * LUMPlayerHasVehicle with the body's data index and reschedules itself until they match, then
 * hands over to where. That function logs the position and either schedules itself again or goes
 * back to watch.
 */
#include "datakit/ridewatch.h"

namespace datakit {

// Both names land between double quotes in the script, so a double quote in either would end that
// text early.
std::string RideWatchScript(const std::string& body, const std::string& label, bool bank) {
    std::string s =
        "\nvar kind mine x y z px pz rx ry rz\n"
        "func startup\n"
        "  text \"\"\n  num 0\n  text \"watch\"\n  num 0.5\n  call LUMCallScript\n  ret\n"
        "func EnterVehicle who which\n"
        "  ref who\n  ref which\n  call LUMChangeVehicle\n  ret\n"
        "func watch\n"
        "  num 0\n  ref kind\n  call LUMPlayerHasVehicle\n"
        "  text \"" + body + "\"\n  ref mine\n  call LUMGetDataIndex\n"
        "  ref kind\n  ref mine\n  sub\n  jz aboard\n"
        "  text \"\"\n  num 0\n  text \"watch\"\n  num 0.5\n  call LUMCallScript\n  ret\n"
        "aboard:\n"
        "  text \"The player has the " + label + " \"\n  ref kind\n  call LUMPrintValue\n"
        "  text \"\"\n  num 0\n  text \"where\"\n  call LUMCallScript\n  ret\n"
        "func where\n"
        "  num -1\n  ref x\n  ref y\n  ref z\n  call LUMGetPosition\n";
    for (const char* axis : {"x", "y", "z"})
        s += "  text \"" + label + " " + axis + " \"\n  ref " + axis + "\n  call LUMPrintValue\n";
    // The where function is still open here, so these lines run on each of its rounds, before the
    // leaving test.
    if (bank)
        s += "  num -1\n  num 2\n  ref rx\n  ref ry\n  ref rz\n  call LUMGetProVect\n"
             "  text \"" + label + " right y \"\n  ref ry\n  call LUMPrintValue\n";
    // Aboard, or still moving since the last second's place: once more in a
    // second. Out and at rest (within a unit): the watch for the next ride.
    s += "  num 0\n  ref kind\n  call LUMPlayerHasVehicle\n"
         "  text \"" + body + "\"\n  ref mine\n  call LUMGetDataIndex\n"
         "  ref kind\n  ref mine\n  sub\n  jz again\n"
         "  ref x\n  ref px\n  sub\n  ref x\n  ref px\n  sub\n  mul\n"
         "  ref z\n  ref pz\n  sub\n  ref z\n  ref pz\n  sub\n  mul\n  add\n"
         "  num 1\n  sub\n  jgz again\n"
         "  text \"The player has left the " + label + ", at rest \"\n  ref kind\n  call LUMPrintValue\n"
         "  text \"\"\n  num 0\n  text \"watch\"\n  num 0.5\n  call LUMCallScript\n  ret\n"
         "again:\n"
         "  ref px\n  ref x\n  num 0\n  add\n  store\n"
         "  ref pz\n  ref z\n  num 0\n  add\n  store\n"
         "  text \"\"\n  num 0\n  text \"where\"\n  num 1\n  call LUMCallScript\n  ret\n";
    // The rest test works on squares: 0.6 in x and 0.9 in z give 1.17 - 1 > 0, so another round; y
    // does not count.
    return s;
}

}  // namespace datakit
