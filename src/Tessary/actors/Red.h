// The player's character: its weapons and the first-person view.
#pragma once

// The project of the local player's first-person weapon when it is to be drawn,
// else -1.
int GetGunIndex();

// While nonzero the player ignores damage and gas, and no human-driven actor runs
// out of ammunition or fuel. Joining a match turns it off.
extern int GodMode;
