// Writer of the weapon table "WpnInfo.dat": a heading, the three armour
// penetration lines (percentages) and one seven-line record per weapon type, CRLF
// between lines and none after the last.
//
// Every line can be replaced as it stands or left out, so tests can build broken
// tables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct WpnInfoRow {
    std::string name = "gun";
    float ammoSpeed = 20.0f;
    float fireDelay = 0.5f;  // seconds
    float damage = 10.0f;
    std::string ammoType = "bullet";
    float weaponLength = 2.0f;
    std::optional<std::string> sound = "SOUNDS\\FX\\gun.wav";  // nullopt: a "Sound:" line naming none

    // The record's lines as they stand, in place of the seven made from the
    // fields above: lines can be dropped, added or broken.
    std::optional<std::vector<std::string>> lines;
};

struct WpnInfoTable {
    std::string heading = "Weapon table: penetration in percent, then one record per weapon type";
    std::array<float, 3> gas = {0.0f, 50.0f, 100.0f};     // heavy, light, none
    std::array<float, 3> bullet = {0.0f, 25.0f, 100.0f};
    std::array<float, 3> shell = {50.0f, 100.0f, 100.0f};
    // Lines written in place of the generated penetration lines.
    std::optional<std::string> gasLine, bulletLine, shellLine;
    std::vector<WpnInfoRow> rows;
    bool finalLineEnd = false;  // a CRLF after the last line too
};

// The seven lines of one record.
std::vector<std::string> WpnInfoRecordLines(const WpnInfoRow& row);
std::string WpnInfoImage(const WpnInfoTable& table);
void WriteWpnInfo(const std::string& path, const WpnInfoTable& table);

}  // namespace datakit
