// The script-callable game functions and the values they set.
#pragma once

#include "3dcode/3Dext.h"

// Background clear colour, 0 to 255 per channel.
extern ShortVertexStruct BackColor;
