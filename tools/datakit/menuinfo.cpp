/*
 * Builds the bytes of an info-stream file from named records. The record functions place each
 * field at a fixed offset in a zeroed 256-byte payload, and InfoStreamImage joins names and
 * payloads into blocks of equal size. BuildInfoStream turns that image into the file's bytes, so a
 * reader must undo its steps in reverse order. WriteInfoStream puts the result on disk.
 */
#include "datakit/menuinfo.h"

#include <zlib.h>

#include <cstring>
#include <fstream>

#include "engine/Kavlon/Kavlon.h"
#include "datakit/binary.h"

namespace datakit {

namespace {

// Longer text is cut without a terminator; shorter text leaves the caller's zeros behind it. The
// field must lie wholly inside d.
void PutText(std::vector<uint8_t>& d, size_t at, size_t size, const std::string& text) {
    std::memcpy(&d[at], text.data(), text.size() < size ? text.size() : size);
}

// Adds the repeating phrase bytewise modulo 256, so 0xF0 plus 0x20 gives 0x10, and subtracting it
// restores the bytes. The phrase must not be empty, as its length is the divisor.
void Scramble(std::string& bytes, const std::string& phrase) {
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) + static_cast<uint8_t>(phrase[i % phrase.size()]));
}

}  // namespace

InfoRecord PlayInfoRecord(const PlayInfoFields& f, const std::string& name) {
    InfoRecord r{name, std::vector<uint8_t>(256, 0)};
    auto& d = r.data;
    d[0] = f.Level;
    d[1] = static_cast<uint8_t>(f.GameType);
    d[2] = static_cast<uint8_t>(f.HostJoin);
    d[3] = f.NrPlayers;
    d[4] = f.NrSpectators;
    d[5] = static_cast<uint8_t>(f.Protocol);
    for (int i = 0; i < 4; ++i) d[6 + i] = f.IPNr[i];
    PutText(d, 10, 40, f.UUID);
    PutText(d, 50, 20, f.PlayerName);
    d[70] = f.Difficulty;
    d[71] = f.MultiplayType;
    PutLE16(&d[72], f.LoadSaveIndx);
    PutLE16(&d[74], f.PlayerTeam);
    for (int i = 0; i < 6; ++i) d[76 + i] = f.IPXAdress2[i];
    return r;
}

InfoRecord LevelsDoneRecord(const std::vector<uint8_t>& levels, const std::string& name) {
    InfoRecord r{name, std::vector<uint8_t>(256, 0)};
    for (size_t i = 0; i < levels.size() && i < 256; ++i) r.data[i] = levels[i];
    return r;
}

InfoRecord OptionsMenuRecord(const OptionsMenuFields& f, const std::string& name) {
    InfoRecord r{name, std::vector<uint8_t>(256, 0)};
    auto& d = r.data;
    d[0] = f.SoundFXVolume;
    d[1] = f.MusicVolume;
    d[2] = static_cast<uint8_t>(f.NrChannels);
    d[3] = f.DetailLevel;
    d[4] = f.FXLevel;
    d[5] = static_cast<uint8_t>(f.DriverAPI);
    PutLE16(&d[6], f.ScreenResX);
    PutLE16(&d[8], f.ScreenResY);
    PutLE16(&d[10], f.ScreenBPP);
    d[12] = f.DriverIndxD3D;
    // The 32-bit fields follow byte 12 directly, without alignment padding, so they take bytes 13
    // to 16 and 17 to 20.
    PutLE32(&d[13], static_cast<uint32_t>(f.LangInx));
    PutLE32(&d[17], static_cast<uint32_t>(f.bUseSubtitles));
    return r;
}

std::string InfoStreamImage(const std::vector<InfoRecord>& records) {
    std::string image;
    for (const InfoRecord& r : records) {
        // Zeroed afresh for each record, so a short name or payload is padded with zeros.
        char record[272] = {};
        std::memcpy(record, r.name.data(), r.name.size() < 16 ? r.name.size() : 16);
        std::memcpy(record + 16, r.data.data(), r.data.size() < 256 ? r.data.size() : 256);
        image.append(record, 272);
    }
    return image;
}

std::string BuildInfoStream(const std::vector<InfoRecord>& records, const InfoStreamFaults& faults) {
    std::string phrase1 = faults.phrase1 ? *faults.phrase1 : std::string(cryptPassword1);
    std::string phrase2 = faults.phrase2 ? *faults.phrase2 : std::string(cryptPassword2);
    std::string image = InfoStreamImage(records);
    // Added before the scrambling, so these bytes are packed too and count in the header's image
    // size.
    image.append(faults.extraImageBytes, '\0');
    Scramble(image, phrase2);
    // The bound is the worst case; compress2 replaces it with the real length, to which the buffer
    // is then cut.
    uLongf packedSize = compressBound(image.size());
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(image.data()),
              image.size(), Z_DEFAULT_COMPRESSION);
    packed.resize(packedSize);
    if (faults.corruptStream && packed.size() > 4) {
        // Skips the two-byte zlib header and the last two bytes: with 10 packed bytes, 2 and 5
        // change. The length stays the same.
        for (size_t i = 2; i < packed.size() - 2; i += 3) packed[i] = static_cast<char>(packed[i] ^ 0x5A);
    }
    Scramble(packed, phrase1);
    std::string out;
    PutU32(out, faults.imageSize ? *faults.imageSize : static_cast<uint32_t>(image.size()));
    PutU32(out, faults.storedSize ? *faults.storedSize : static_cast<uint32_t>(packed.size()));
    out += packed;
    // The cut counts the header as well; a limit at or beyond the full length changes nothing.
    if (faults.truncateTo && *faults.truncateTo < out.size()) out.resize(*faults.truncateTo);
    return out;
}

bool WriteInfoStream(const std::string& path, const std::vector<InfoRecord>& records, const InfoStreamFaults& faults) {
    std::string bytes = BuildInfoStream(records, faults);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace datakit
