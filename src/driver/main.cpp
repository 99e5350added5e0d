// The entry point: sets the process up, runs the search on a stack deep enough
// for the regex engine, and exits with the run's status.
#include "common/stdout_writer.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  platform::StartProcess(argc, argv);
  int status = 1;
  platform::RunOnLargeStack([&status] {
    StdoutWriter writer(platform::StandardStream(platform::StandardStreamId::Output));
    status = RunTarnwick(platform::CommandLineArguments(),
                         {platform::StandardStream(platform::StandardStreamId::Input), writer,
                          platform::StandardStream(platform::StandardStreamId::Error)});
  });
  platform::ExitProcess(status);
}
