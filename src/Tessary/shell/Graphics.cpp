#include "Tessary/shell/Graphics.h"

int ShowMapOnscreen = 0;

// Nothing is laid over the frame yet.
void DrawDisplay() {}

// No weather is drawn yet.
void DrawZDisplay() {}
