#include "3dcode/GameHooks.h"

GameHooks gGameHooks;
