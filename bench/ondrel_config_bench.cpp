// The studio's open and save of the shipped configuration: the engine's reader into the
// banks, then the writer's text saved through a temporary file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "engine/core/synth_engine.h"
#include "platform/base/base.h"
#include "programs/ondrel/config_writer.h"

namespace {

void OpenAndSave(benchmark::State& state) {
  const std::string source = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";
  const std::string target = "/tmp/ondrel_bench_" + std::to_string(getpid()) + ".cfg";
  for (auto _ : state) {
    Engine.FreeConfiguration();
    Engine.IncludeDepth = 0;
    if (Engine.ParseConfigFile(source.c_str()) != 0) state.SkipWithError("the example did not parse");
    const std::string text = BuildConfigurationText(Engine);
    if (!ReplaceFileWith(target, text, ReplacementMode(target))) state.SkipWithError("cannot write");
  }
  unlink(target.c_str());
  Engine.FreeConfiguration();
}
BENCHMARK(OpenAndSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
