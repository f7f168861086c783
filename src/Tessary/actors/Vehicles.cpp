#include "Tessary/actors/Vehicles.h"

const char* const PlayerTypeNames[NUMBER_OF_PLAYER_TYPES + 1] = {
    "plane",     "car",        "tank",        "heli",        "red",       "officer",   "vakt1",      "VAKT2",
    "TRUCK",     "DOG",        "OLDFOOL",     "STROMB",      "PRIEST",    "MERCEDES",  "WOLF",       "SPIDER",
    "SCIMAN",    "AIBIRD",     "TRAIN",       "TRAILER",     "AAGUN3",    "WOODBOAT",  "GASGUARD",   "PLANEGUN",
    "SUBMARINE", "ZEPPELIN",   "TARGET",      "ACCARRIER",   "BATTLESHIP", "STRAIN",   "TANK2",      "CAR",
    "TRAITOR",   "PRISONER",   "SAILOR",      "SCIENTIST",   "CIVIL",     "GOGGLES",   "ELITEGUARD", "TANK3",
    "PLANE2",    "GGGUN",      "TSAR",        "VAKT3",       "VAKT4",     "MOTORCYCLE", "HYENA",     "TORPBOAT",
    "BUNKERS",   "BUNKERL",    "DRMEYER",     "BATTLESHIPA", "BATTLESHIPG", "ZEPPELINP", "ZEPPEGUN", "NEWCIVIL",
    "SVETLANA",  nullptr,
};
