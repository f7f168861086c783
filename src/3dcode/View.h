// The view modes of the camera.
#pragma once

// 1 once the camera has arrived inside the viewed body in the first-person view.
extern int hasBecomeInside;

// Whether the first-person view is active.
int IsViewInside();
