// quorvel-voice: the voice separation helper program.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "find/run.h"
#include "output/output.h"

int main(int argc, char** argv) {
  qvvoice::ignore_sigpipe();
  qvvoice::remove_temporary_on_stop();
  try {
    // A process can be started with argc 0; the range is then empty instead of running from argv +
    // 1 back to argv + 0.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    qvvoice::RunHooks hooks = qvvoice::program_hooks();
#ifdef QV_VOICE_CHECK_FROM_ENV
    // Test builds only: the model check of a small generated model file.
    if (const char* size = std::getenv("QV_VOICE_TEST_MODEL_SIZE")) hooks.check.size = std::strtoull(size, nullptr, 10);
    if (const char* digest = std::getenv("QV_VOICE_TEST_MODEL_SHA256")) hooks.check.digest = digest;
    if (std::getenv("QV_VOICE_TEST_SMALL_MODEL") != nullptr) {
      hooks.shape.channels = 8;
      hooks.shape.width = 64;
    }
#endif
    // Failures that run_find returns are printed in voice_main; the handlers below deal with what
    // was thrown. Both ways end in exit code 1.
    return qvvoice::voice_main(args, hooks);
  } catch (const std::exception& e) {
    qvvoice::say(std::string("error internal error: ") + qvvoice::one_line(e.what()));
  } catch (...) {
    qvvoice::say("error internal error: the helper stopped");
  }
  return 1;
}
