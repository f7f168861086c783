// The save-game harness's seeds, written by the game itself from the harness's
// world: one as it stands and one after the human moved and a project went.
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "savegamefixture.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::filesystem::path out = std::filesystem::absolute(std::filesystem::path(argv[1]) / "savegame" / "seeds");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(std::filesystem::path(argv[1]) / "savegame" / "regressions");
    fuzz::Begin("savegameseeds", &argc, &argv);
    auto save = [&](const char* name) {
        if (!fuzz::Survives([] {
                if (!SaveGame("sg1.dat")) fuzz::Broken("the game did not save");
            }))
            fuzz::Broken("the save was refused");
        std::filesystem::copy_file("sg1.dat", out / name, std::filesystem::copy_options::overwrite_existing);
    };
    fuzzsave::FreshWorld();
    save("as-built");
    fuzzsave::FreshWorld();
    PlaceProject(Pro[pPlayers[0]->pProjects[0]], 30, 0, 40);
    for (int i = 1; i < PMax; ++i)
        if (Pro[i] && (Pro[i]->Flag & PRO_INUSE) && !Pro[i]->Player) {
            FreeProject(Pro[i]);
            break;
        }
    save("moved-and-freed");
    return 0;
}
