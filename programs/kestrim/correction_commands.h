// The tree's correction commands for the loop, the envelope, the tremolo and the vibrato of
// the selected sample, without the tree: the dialog filled from the record, the bytes it may
// change remembered, and after it OK keeps its values with an undo snapshot of the old ones
// (logged, the patch marked modified) while Cancel puts the old bytes back, so the image is
// as it was byte for byte and no snapshot is taken. User-interface thread.
#pragma once
#include <functional>
#include <string>

#include "platform/ui/ui.h"
#include "programs/kestrim/dialog_placement.h"
#include "programs/kestrim/patch_document.h"

// Each runs its dialog on sample `sample` of the document's image where the placement
// record says (null: anywhere); true when OK kept a change. `audition` is what the dialog's
// "発音..." button does.
bool RunLoopCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent = nullptr,
                       const std::function<void()>& audition = {});
bool RunEnvelopeCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent = nullptr,
                           const std::function<void()>& audition = {});
bool RunTremoloCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent = nullptr,
                          const std::function<void()>& audition = {});
bool RunVibratoCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent = nullptr,
                          const std::function<void()>& audition = {});

// The switching frequency of sample `sample` (1 or more) against the one before it, and the
// root frequency of sample `sample` (-1: the whole file, which only plays and compares),
// played from the temporary patch at `patchPath`; the base dialog's second keyboard plays
// the patch at `comparePath`.
bool RunSwitchFrequencyCorrection(PatchDocument& doc, int sample, const std::string& patchPath,
                                  DialogPlacement* placement, CWnd* parent = nullptr);
bool RunBaseFrequencyCorrection(PatchDocument& doc, int sample, const std::string& patchPath,
                                const std::string& comparePath, DialogPlacement* placement,
                                CWnd* parent = nullptr);
