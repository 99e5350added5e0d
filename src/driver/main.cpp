// The entry point: sets the process up, plans the stacks of the run's
// threads, runs the search on a stack deep enough for the regex engine, and
// exits with the run's status.
#include "common/stdout_writer.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  platform::StartProcess(argc, argv);
  // The run's own thread and a worker for each processor, each with a stack
  // of the same size, as many as the address space has room for.
  const unsigned wanted = 1 + WorkersFor(platform::UsableProcessorCount());
  const platform::StackPlan plan = platform::PlanLargeStacks(wanted);
  int status = 1;
  platform::RunOnLargeStack(
      [&status, &plan] {
        // Where the run stays on the calling thread, its room sets the size.
        const RunThreads threads{.workers = plan.threads > 1 ? plan.threads - 1 : 0,
                                 .stackSize = platform::RunStackSize()};
        StdoutWriter writer(platform::StandardStream(platform::StandardStreamId::Output));
        status = RunTarnwick(platform::CommandLineArguments(),
                             {platform::StandardStream(platform::StandardStreamId::Input), writer,
                              platform::StandardStream(platform::StandardStreamId::Error)},
                             threads);
      },
      plan.stackSize);
  platform::ExitProcess(status);
}
