// Writer of info-stream files such as "menuinfo.dat": named 272-byte records,
// scrambled with the second pass phrase, packed as one zlib stream, scrambled with
// the first pass phrase, after a header of the image size and the stored size.
//
// The faults replace what the writer would put, so tests can build broken files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct InfoRecord {
    std::string name;           // up to 16 bytes written (16 leave no NUL)
    std::vector<uint8_t> data;  // up to 256 bytes, the rest zero
};

struct InfoStreamFaults {
    std::optional<uint32_t> imageSize;   // written in place of the image size
    std::optional<uint32_t> storedSize;  // written in place of the stored size
    std::optional<size_t> truncateTo;    // cut the file to this many bytes
    size_t extraImageBytes = 0;          // zero bytes appended to the image before packing
    bool corruptStream = false;          // flip bits in the middle of the packed stream
    std::optional<std::string> phrase1;  // other pass phrases than the game's
    std::optional<std::string> phrase2;
};

// The payload fields of the game's three records, at their defaults.
struct PlayInfoFields {
    uint8_t Level = 1;
    int8_t GameType = 0, HostJoin = 0;
    uint8_t NrPlayers = 2, NrSpectators = 0;
    int8_t Protocol = 0;
    uint8_t IPNr[4] = {0, 0, 0, 0};
    std::string UUID = "Unnamed";      // up to 40 bytes
    std::string PlayerName = "RED";    // up to 20 bytes
    uint8_t Difficulty = 128, MultiplayType = 0;
    uint16_t LoadSaveIndx = 0, PlayerTeam = 0;
    uint8_t IPXAdress2[6] = {0, 0, 0, 0, 0, 0};
};

struct OptionsMenuFields {
    uint8_t SoundFXVolume = 128, MusicVolume = 128;
    int8_t NrChannels = 4;
    uint8_t DetailLevel = 128, FXLevel = 128;
    int8_t DriverAPI = 1;
    uint16_t ScreenResX = 640, ScreenResY = 480, ScreenBPP = 16;
    uint8_t DriverIndxD3D = 0;
    int32_t LangInx = 0, bUseSubtitles = 0;
};

InfoRecord PlayInfoRecord(const PlayInfoFields& fields = {}, const std::string& name = "PlayInfo");
InfoRecord LevelsDoneRecord(const std::vector<uint8_t>& levels = {}, const std::string& name = "LevelsDone");
InfoRecord OptionsMenuRecord(const OptionsMenuFields& fields = {}, const std::string& name = "OptionsMenu");

// The 272-byte image of the records.
std::string InfoStreamImage(const std::vector<InfoRecord>& records);
// The file's bytes, and the file itself.
std::string BuildInfoStream(const std::vector<InfoRecord>& records, const InfoStreamFaults& faults = {});
bool WriteInfoStream(const std::string& path, const std::vector<InfoRecord>& records,
                     const InfoStreamFaults& faults = {});

}  // namespace datakit
