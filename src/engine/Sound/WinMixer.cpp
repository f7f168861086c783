/*
 * Moves the volume faders of one Windows mixer source line per call. Each public function picks a
 * line type for SetSourceVolume, which opens mixer 0, lets FindSourceLine search the sources of
 * every destination, sets the usable volume controls of the line found and closes the mixer. The
 * handle travels in the global ghmx and is null again afterwards, so calls must not overlap.
 */
#include "engine/Sound/WinMixer.h"

#include <cstdio>
#include <vector>

HMIXER ghmx = nullptr;

namespace {

// Finds the source line of the component type: the first active one, else the
// last one found.
bool FindSourceLine(uint32_t componentType, MIXERLINE* found) {
    MIXERCAPS caps{};
    if (mixerGetDevCaps(ghmx, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
    bool have = false;
    for (uint32_t d = 0; d < caps.cDestinations; ++d) {
        MIXERLINE destination{};
        destination.cbStruct = sizeof destination;
        destination.dwDestination = d;
        // A line that cannot be queried is passed over and does not end the search.
        if (mixerGetLineInfo(ghmx, &destination, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) continue;
        for (uint32_t s = 0; s < destination.cConnections; ++s) {
            MIXERLINE source{};
            source.cbStruct = sizeof source;
            source.dwDestination = d;
            source.dwSource = s;
            if (mixerGetLineInfo(ghmx, &source, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) continue;
            if (source.dwComponentType != componentType) continue;
            *found = source;
            have = true;
            // An active line wins at once; an inactive match is kept but replaced by any later
            // match.
            if (source.fdwLine & MIXERLINE_LINEF_ACTIVE) return true;
        }
    }
    return have;
}

void SetSourceVolume(HWND window, float volume, uint32_t componentType, const char* lineName) {
    if (mixerOpen(&ghmx, 0, window, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        ghmx = nullptr;
        return;
    }
    MIXERLINE line{};
    bool have = FindSourceLine(componentType, &line);
    std::printf("%sline=%d\n", lineName, have ? static_cast<int>(line.dwLineID) : -1);
    // A line without controls is left alone, as there would be no array for the request to fill.
    if (have && line.cControls > 0) {
        if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
        if (volume > 1.0f) volume = 1.0f;
        std::vector<MIXERCONTROL> controls(line.cControls);
        MIXERLINECONTROLS request{};
        request.cbStruct = sizeof request;
        request.dwLineID = line.dwLineID;
        request.cControls = line.cControls;
        // The size of one element, not of the array; cControls gives the number of elements.
        request.cbmxctrl = sizeof(MIXERCONTROL);
        request.pamxctrl = controls.data();
        if (mixerGetLineControls(ghmx, &request, MIXER_GETLINECONTROLSF_ALL) == MMSYSERR_NOERROR) {
            for (const MIXERCONTROL& c : controls) {
                if (c.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) continue;
                if (c.fdwControl & MIXERCONTROL_CONTROLF_DISABLED) continue;
                MIXERCONTROLDETAILS_UNSIGNED value{};
                MIXERCONTROLDETAILS details{};
                details.cbStruct = sizeof details;
                details.dwControlID = c.dwControlID;
                details.cChannels = 1;  // one value for every channel
                details.cbDetails = sizeof value;
                details.paDetails = &value;
                // Reads the old value for the log. A control that cannot be read is not written
                // either.
                if (mixerGetControlDetails(ghmx, &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR)
                    continue;
                std::printf("Mixer Sound Volume=%d\n", static_cast<int>(value.dwValue));
                std::fflush(stdout);
                // Scales the fraction into the control's own range: bounds 0 to 65535 and volume
                // 0.5 give 32767.5, cut to 32767. The product is a double because a float cannot
                // hold every 32-bit value exactly.
                value.dwValue = c.Bounds.dwMinimum +
                                static_cast<uint32_t>(static_cast<double>(c.Bounds.dwMaximum - c.Bounds.dwMinimum) * volume);
                mixerSetControlDetails(ghmx, &details, MIXER_SETCONTROLDETAILSF_VALUE);
            }
        }
    }
    mixerClose(ghmx);
    ghmx = nullptr;
}

}  // namespace

void SetCDVolume(HWND window, float volume) {
    SetSourceVolume(window, volume, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "cd");
}

void SetWAVVolume(HWND window, float volume) {
    SetSourceVolume(window, volume, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "wav");
}
