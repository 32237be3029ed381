// The parameter page of a build: the clips "Source" and "Output" and every
// parameter, on the one page "Quorvel", in definition order. Runs on the
// host's thread during kOfxImageEffectActionDescribeInContext; both contexts
// get the same page. Writes two closing log lines, also when the host fails
// a definition (the failure then passes on).
#pragma once

#include "plugin/build.h"
#include "support/props.h"

namespace qvofx {

void describe_page(Build& build, const Suites& suites, OfxImageEffectHandle descriptor);

}  // namespace qvofx
