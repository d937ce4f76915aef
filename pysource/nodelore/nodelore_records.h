// Plain records that the node module's class declarations name. (None yet:
// every field of the module's classes is an interpreter object or a number.)
#pragma once
