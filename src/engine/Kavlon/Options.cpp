#include "Kavlon/Options.h"

KavlonStruct InfOptionsMenu;
