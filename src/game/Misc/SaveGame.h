// The level's teardown and its rebuild in place: the world emptied at a level's
// end, the static lights baked again after a rebuild, and the retry of a failed
// mission. (Writing and reading save games comes here too.)
#pragma once

// Empties the event queue and frees every project in use but the camera, the
// landscape's own projects (land view, landscape, horizon, water bottom, sun) and
// the actors' parts that have no lifetime; then one tick passes and its due
// events run.
void KillAllProjects();
// Bakes the static lights of the still light projects again.
void LightWorld();
// Rebuilds the running level in place for a retry: actors and projects go, the
// main script is bound again, the world file, the face cache and the AI file are
// read again, the player comes back and "PrepareWorld" runs.
void RestartGame();
