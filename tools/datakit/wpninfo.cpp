/*
 * Composes the weapon table as a list of lines, then joins them with CRLF. The heading and three
 * penetration lines come first, then each row's lines in order. Replacement lines are taken
 * unchanged, so a row may add any number of lines, even none.
 */
#include "datakit/wpninfo.h"

#include <charconv>
#include <fstream>

namespace datakit {

namespace {

// The shortest text that reads back as the same float.
std::string Number(float v) {
    // to_chars writes no terminator, so the string is cut at result.ptr; 20.0f becomes "20" and
    // 0.5f "0.5".
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

std::string PenetrationLine(const char* label, const std::array<float, 3>& values) {
    return std::string(label) + ": " + Number(values[0]) + "," + Number(values[1]) + "," + Number(values[2]);
}

}  // namespace

std::vector<std::string> WpnInfoRecordLines(const WpnInfoRow& row) {
    if (row.lines) return *row.lines;
    return {
        "Name:" + row.name,
        "AmmoSpeed:" + Number(row.ammoSpeed),
        "FireDelay:" + Number(row.fireDelay),
        "Damage:" + Number(row.damage),
        "AmmoType:" + row.ammoType,
        "WeaponLength:" + Number(row.weaponLength),
        "Sound:" + row.sound.value_or(""),
    };
}

std::string WpnInfoImage(const WpnInfoTable& table) {
    std::vector<std::string> lines = {
        table.heading,
        table.gasLine.value_or(PenetrationLine("gas", table.gas)),
        table.bulletLine.value_or(PenetrationLine("bullet", table.bullet)),
        table.shellLine.value_or(PenetrationLine("shell", table.shell)),
    };
    for (const WpnInfoRow& row : table.rows) {
        for (std::string& line : WpnInfoRecordLines(row)) lines.push_back(std::move(line));
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        // The separator follows every line but the last, unless finalLineEnd asks for one there
        // too.
        if (i + 1 < lines.size() || table.finalLineEnd) out += "\r\n";
    }
    return out;
}

void WriteWpnInfo(const std::string& path, const WpnInfoTable& table) {
    // Binary mode keeps the CRLF pairs as built; text mode on Windows would expand each LF again.
    std::ofstream out(path, std::ios::binary);
    out << WpnInfoImage(table);
}

}  // namespace datakit
