// What the units of the canonicalize module share among themselves (not part
// of the module's interface).
#pragma once

#include "canonicalize.h"
#include "canonicalize_classes_impl.h"
#include "helpers.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "infertyping.h"
#include "locationcache.h"
#include "nodelore.h"
#include "pending.h"
#include "quickbits.h"
#include "scopeinfo.h"
#include "strutils.h"
#include "symbolinfo.h"
