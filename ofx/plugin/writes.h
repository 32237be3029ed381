// Writes of a parameter's looks that touch the host only when something
// differs: its secret flag, label, hint, options, ranges, digits, value.
#pragma once

#include <string>
#include <vector>

#include "support/props.h"

namespace qvofx {

void set_hidden(const Param& p, bool hidden);
void set_label(const Param& p, const std::string& label);
void set_hint(const Param& p, const std::string& hint);
void set_options(const Param& p, const std::vector<std::string>& options);
void set_double_prop(const Param& p, const char* name, double value);
void set_int_prop(const Param& p, const char* name, int value);
// A value set without a time, only when it differs (doubles by more than
// 1e-6 of the larger of 1 and the new value's magnitude).
void set_number_if(const Param& p, double value);
void set_text_if(const Param& p, const std::string& value);

}  // namespace qvofx
