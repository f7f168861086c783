// The demo's craft that the player rides, played by the game program headless:
// the menu script starts level 1, the event feed turns the briefing's pages and
// ends its tour, and the lobby replays a recorded run in which the player boards
// a craft and rides it, then ends the game after a given number of its frames
// (the game logs the world checksum then). The craft's script says when the
// player sits in it and then where it is, each second.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "testutil.h"
#include "demofeed.h"

namespace ride {

struct Point {
    float x, y, z;
};

// Plays the recorded run `replay` in the demo folder `dir`; the lobby ends the
// game after `endAfter` of its frames. The game's exit code, or -1.
inline int Play(const std::string& dir, const std::string& replay, int endAfter) {
    WriteFile(dir + "/run.txt", std::string(demofeed::kBriefing) + demofeed::kCloseAtLast);
    std::string cmd = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=" + replay +
                      " LOBBY_END_AFTER=" + std::to_string(endAfter) + " " + demofeed::kTimeout + "'" +
                      std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>stderr.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same run in two copies of the demo folder at once; their logs, in order.
// A run that failed gives its standard error in place of its log.
inline std::vector<std::string> PlayTwice(const std::string& dir, const std::string& replay, int endAfter) {
    std::string copy = ProcessFolder("ridecopy");
    std::filesystem::copy(dir, copy, std::filesystem::copy_options::recursive);
    auto other = std::async(std::launch::async, Play, copy, replay, endAfter);
    int first = Play(dir, replay, endAfter);
    int second = other.get();
    auto result = [](int code, const std::string& folder) {
        return code == 0 ? ReadFile(folder + "/error.log")
                         : "exit code " + std::to_string(code) + ": " + ReadFile(folder + "/stderr.txt");
    };
    std::vector<std::string> logs = {result(first, dir), result(second, copy)};
    rig::MadeFolders::Remove(copy);
    return logs;
}

// The craft's positions as its script logged them ("<label> x ..."), in order.
inline std::vector<Point> Track(const std::string& log, const std::string& label) {
    std::vector<Point> track;
    const std::string format = label + " x %f\n" + label + " y %f\n" + label + " z %f\n";
    const std::string first = label + " x ";
    for (size_t at = log.find(first); at != std::string::npos; at = log.find(first, at + 1)) {
        Point p{};
        if (std::sscanf(log.c_str() + at, format.c_str(), &p.x, &p.y, &p.z) == 3) track.push_back(p);
    }
    return track;
}

// Where the player got out: the first change of vehicle after `from`.
inline bool GotOutAt(const std::string& log, size_t from, Point* at) {
    size_t line = log.find("ChangeVehicle(player=0)->Pos=", from);
    return line != std::string::npos &&
           std::sscanf(log.c_str() + line, "ChangeVehicle(player=0)->Pos=%f,%f,%f", &at->x, &at->y, &at->z) == 3;
}

// The "World checksum at <tick>: <sum>" line the game logs when the lobby ends it.
inline std::string WorldChecksum(const std::string& log) {
    size_t at = log.find("World checksum at ");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

inline std::string Tail(const std::string& log) { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }

}  // namespace ride
