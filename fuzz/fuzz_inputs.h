// The engine's parsers fed with arbitrary bytes, one entry per parser. Shared by the
// libFuzzer targets and by the regression test that replays the committed corpus and
// crash inputs. One thread; the first call sets up the engine (silent messages, mix
// buffers, a scratch folder for inputs that must lie in files).
#pragma once
#include <cstddef>
#include <cstdint>

void FuzzMidiReader(const uint8_t* data, size_t size);
void FuzzPatchLoader(const uint8_t* data, size_t size);
void FuzzConfigFile(const uint8_t* data, size_t size);
void FuzzPlayList(const uint8_t* data, size_t size);
void FuzzZipMember(const uint8_t* data, size_t size);
// The patch editor's: a patch through its document, a WAVE through a memory block.
void FuzzKestrimDocument(const uint8_t* data, size_t size);
void FuzzWaveReader(const uint8_t* data, size_t size);
// The platform's: a mount table, with no device counted removable (no files are read).
void FuzzMountTable(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // also the folder of its corpus: fuzz/corpus/<name>/
  void (*run)(const uint8_t* data, size_t size);
};
extern const FuzzTarget kFuzzTargets[];
extern const int kFuzzTargetCount;
