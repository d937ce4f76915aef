// The short names of the modules' namespaces: one spelling for each, in every
// unit that reaches into another module's namespace.
#pragma once

namespace pysource::boundprobe {}
namespace pysource::bytebuffer {}
namespace pysource::infercalls {}
namespace pysource::inferencectx {}
namespace pysource::inferenceengine {}
namespace pysource::infertyping {}
namespace pysource::locationcache {}
namespace pysource::logicalline {}
namespace pysource::nodelore {}
namespace pysource::optpgen {}
namespace pysource::pycodeutils {}
namespace pysource::quickbits {}
namespace pysource::quirkrules {}
namespace pysource::scopeinfo {}
namespace pysource::scopewalk {}
namespace pysource::strutils {}
namespace pysource::symbolinfo {}
namespace pysource::typeledger {}
namespace pysource::usageordereddict {}
namespace zelvobase::destroyable {}

namespace bb = ::pysource::bytebuffer;
namespace bp = ::pysource::boundprobe;
namespace cs = ::pysource::infercalls;  // (callable support)
namespace ic = ::pysource::inferencectx;
namespace ie = ::pysource::inferenceengine;
namespace it = ::pysource::infertyping;
namespace lc = ::pysource::locationcache;
namespace ll = ::pysource::logicalline;
namespace nl = ::pysource::nodelore;
namespace og = ::pysource::optpgen;
namespace pc = ::pysource::pycodeutils;
namespace qb = ::pysource::quickbits;
namespace qr = ::pysource::quirkrules;
namespace sc = ::pysource::scopeinfo;
namespace si = ::pysource::symbolinfo;
namespace su = ::pysource::strutils;
namespace sw = ::pysource::scopewalk;
namespace tl = ::pysource::typeledger;
namespace uod = ::pysource::usageordereddict;
namespace zd = ::zelvobase::destroyable;
