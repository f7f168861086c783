// Writers for the data files the game reads. Tests build their fixtures with them.
#pragma once

#include "datakit/aimap.h"
#include "datakit/animation.h"
#include "datakit/bmp.h"
#include "datakit/caches.h"
#include "datakit/framefile.h"
#include "datakit/keyconf.h"
#include "datakit/landscape.h"
#include "datakit/menuinfo.h"
#include "datakit/objects.h"
#include "datakit/pipemessages.h"
#include "datakit/scriptasm.h"
#include "datakit/scriptfiles.h"
#include "datakit/texcache.h"
#include "datakit/tga.h"
#include "datakit/wcache.h"
#include "datakit/world.h"
