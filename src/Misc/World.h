// The level's world file and the names of the objects it places.
#pragma once

// The project of the placed world object of that name with extension (ignoring
// case); -1 when there is none.
int FindProjectIndex(const char* NameAndExt);
