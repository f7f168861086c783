/*
 * Holds the first-person view flag and hands it out unchanged.
 */
#include "3dcode/View.h"

int hasBecomeInside = 1;

int IsViewInside() { return hasBecomeInside; }
