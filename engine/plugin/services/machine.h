// Facts about the machine that go into every report. The product knows
// `sysctlbyname` ("hw.optional.arm64", "kern.osproductversion"); this is the
// Linux stand-in: the processor from uname(2), the system version from
// VERSION_ID of /etc/os-release.
#pragma once

#include <string>
#include <string_view>

namespace qv::services {

// "arm64" on a 64-bit ARM machine, else "x64".
std::string processor_word();
// The system version cut to its first two numbers, or "unknown".
std::string os_text();

// The raw version answer (invalid UTF-8 replaced, trailing NULs dropped)
// with its first two dot-separated pieces kept: "14.5.1" -> "14.5".
std::string os_from_raw(std::string_view raw);

}  // namespace qv::services
