/*
 * Defines the background clear colour, which starts as full white.
 */
#include "Script/ScrLum.h"

ShortVertexStruct BackColor = {255.0f, 255.0f, 255.0f};
