// installer: installs, replaces or removes the Quorvel OFX bundle it carries.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "installer.h"

int main() {
  try {
    qvinstall::Settings s =
        qvinstall::settings_from([](const char* name) { return std::getenv(name); }, QV_INSTALLER_SITE);
    return qvinstall::run_installer(s);
  } catch (const std::exception& e) {
    std::cerr << "installer: " << e.what() << "\n";
    return 2;
  }
}
