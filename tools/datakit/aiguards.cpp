/*
 * Makes test guards: box objects, the AI file records of a guard, and script sources assembled as
 * text. The guard script reports each event together with the guard's number, which is baked into
 * the source, so each guard needs its own script.
 */
#include "datakit/aiguards.h"

namespace datakit {

ObjEntry MakeLof() { return MakeBox("Lof", 0.5f, 0.5f, 0.5f); }

ObjEntry MakeCover(const std::string& name, float halfX, float halfY, float halfZ) {
    return MakeBox(name, halfX, halfY, halfZ, 120, 100, 70);
}

// Both records share the name and default radius and differ in mode and ext: "vakt1" gives
// p_vakt1_200_1 and g_vakt1_200_2.
std::vector<AIFileRecord> GuardRecords(const std::string& name, const std::vector<ObjVertex>& loop,
                                       const ObjVertex& post, const ObjVertex& facing) {
    AIFileRecord patrol;
    patrol.mode = "p";
    patrol.name = name;
    patrol.ext = "1";
    patrol.routes = loop;
    AIFileRecord guard;
    guard.mode = "g";
    guard.name = name;
    guard.ext = "2";
    guard.routes = {post, facing};
    return {patrol, guard};
}

// Sets the flag before printing, so later calls jump to the label. The caller must declare the
// flag and place the label after this text.
std::string OnceLine(const std::string& flag, const std::string& what, int guard, const std::string& after) {
    return "  ref " + flag + "\n  num 0\n  add\n  jgz " + after + "\n  ref " + flag + "\n  num 1\n  store\n  text \"" +
           what + " \"\n  num " + std::to_string(guard) + "\n  call LUMPrintValue\n";
}

std::string GuardScriptSource(int guard) {
    std::string n = std::to_string(guard);
    return "var arg seen heard\n"
           "func startup\n  ret\n"
           "func seeplayer arg\n" + OnceLine("seen", "seeplayer", guard, "seendone") + "seendone:\n  ret\n"
           "func heardfiring arg\n" + OnceLine("heard", "heardfiring", guard, "hearddone") + "hearddone:\n  ret\n"
           "func patrolend\n  text \"patrolend \"\n  num " + n + "\n  call LUMPrintValue\n  ret\n";
}

std::string WeaponRowScriptSource(int row) {
    return "func startup\n  num -1\n  num 17\n  num " + std::to_string(row) + "\n  call LUMSetProjectVars\n  ret\n";
}

}  // namespace datakit
