// What the units of the boundprobe module share among themselves (not part of
// the module's interface).
#pragma once

#include "boundprobe.h"
#include "boundprobe_classes_impl.h"
#include "helpers.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "locationcache.h"
#include "nodelore.h"
#include "quickbits.h"
#include "scopeinfo.h"
#include "strutils.h"
#include "symbolinfo.h"

namespace pysource::boundprobe {

// The kind filter of kTypeHintPrefix alone that HasClassVarHint walks with (a
// new reference; None until the module body makes it).
extern PyObject* _kTypeHintOnly;

}  // namespace pysource::boundprobe
