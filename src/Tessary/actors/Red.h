// The player's character: its weapons and the first-person view.
#pragma once

// The project of the local player's first-person weapon when it is to be drawn,
// else -1.
int GetGunIndex();
