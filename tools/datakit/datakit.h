// Writers for the data files the game reads. Tests build their fixtures with them.
#pragma once

#include "datakit/menuinfo.h"
#include "datakit/objects.h"
