// Block values read from the step: a key's number or colour, replaced by the
// key's render default when it is not finite, so one unreadable value never
// reaches a shader as NaN or infinity. Pure functions; any thread.
#pragma once

#include <string_view>

#include "render/fx/spark_field/color.h"
#include "render/params/params.h"

namespace qv::fx::spark_field {

class Reader {
 public:
  explicit Reader(params::Get params) : params_(params) {}

  // The key as a number (`js::number`); its default when that is not finite,
  // 0 when neither is.
  double num(std::string_view name) const;
  // The key through `hex_to_rgb`, channel by channel falling back to the
  // default colour, then to 1.
  Rgb color(std::string_view name) const;
  // The same for the look key `look` + `suffix`.
  double look(std::string_view look, std::string_view suffix) const;
  Rgb look_color(std::string_view look, std::string_view suffix) const;

  const params::Get& params() const { return params_; }

 private:
  params::Get params_;
};

// The key's render default (null when the entry has none).
const nlohmann::json& default_of(std::string_view name);

}  // namespace qv::fx::spark_field
