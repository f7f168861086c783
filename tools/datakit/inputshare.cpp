#include "datakit/inputshare.h"

#include "datakit/binary.h"

namespace datakit {

std::string InputShareImage(const InputShareFields& f) {
    std::string out;
    for (uint32_t w : {f.magic, f.version, f.sequence, f.focus, static_cast<uint32_t>(f.mouseX),
                       static_cast<uint32_t>(f.mouseY), f.buttons, 0u})
        PutU32(out, w);
    out.append(reinterpret_cast<const char*>(f.keys.data()), f.keys.size());
    return out;
}

}  // namespace datakit
