/*
 * Defines the one options record, all zeros until something fills it.
 */
#include "engine/Kavlon/Options.h"

KavlonStruct InfOptionsMenu;
