#include "plugin/writes.h"

#include <algorithm>
#include <cmath>

namespace qvofx {

void set_hidden(const Param& p, bool hidden) {
  Props props = p.props();
  if ((props.integer_or(kOfxParamPropSecret, 0) != 0) != hidden) props.set(kOfxParamPropSecret, hidden ? 1 : 0);
}

void set_label(const Param& p, const std::string& label) {
  Props props = p.props();
  if (props.text_or(kOfxPropLabel, "") != label) props.set(kOfxPropLabel, label);
}

void set_hint(const Param& p, const std::string& hint) {
  Props props = p.props();
  if (props.text_or(kOfxParamPropHint, "") != hint) props.set(kOfxParamPropHint, hint);
}

void set_options(const Param& p, const std::vector<std::string>& options) {
  Props props = p.props();
  int have = props.dimension(kOfxParamPropChoiceOption);
  bool same = have == static_cast<int>(options.size());
  for (int i = 0; same && i < have; ++i) same = props.text(kOfxParamPropChoiceOption, i) == options[i];
  if (same) return;
  // Clearing first keeps a shorter list from leaving old options at its end.
  props.reset(kOfxParamPropChoiceOption);
  for (size_t i = 0; i < options.size(); ++i) props.set(kOfxParamPropChoiceOption, options[i], static_cast<int>(i));
}

void set_double_prop(const Param& p, const char* name, double value) {
  Props props = p.props();
  double now = 0;
  try {
    now = props.number(name);
  } catch (const HostError&) {
    // NaN equals no number, so an unreadable property is written.
    now = std::nan("");
  }
  if (!(now == value)) props.set(name, value);
}

void set_int_prop(const Param& p, const char* name, int value) {
  Props props = p.props();
  // The fallback differs from value by one, so a missing property counts as different.
  if (props.integer_or(name, value + 1) != value) props.set(name, value);
}

void set_number_if(const Param& p, double value) {
  double now = p.number();
  if (p.type() == kOfxParamTypeDouble) {
    if (std::fabs(now - value) <= 1e-6 * std::max(1.0, std::fabs(value))) return;
  } else if (static_cast<int>(now) == static_cast<int>(std::floor(value))) {
    return;
  }
  p.set_number(value);
}

void set_text_if(const Param& p, const std::string& value) {
  if (p.text() != value) p.set_text(value);
}

}  // namespace qvofx
