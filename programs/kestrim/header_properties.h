// The Properties command of the tree for a file or a sample: the header dialog filled from
// the image, and after its OK the values stored with an undo snapshot, the patch checked,
// the change logged and the tree's file item listed anew. A change the check refuses (a
// record or its data outside the image) is taken back whole. User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "programs/kestrim/CFileHeaderDialog.h"
#include "programs/kestrim/CSampleHeaderDialog.h"
#include "programs/kestrim/patch_document.h"

// The dialogs' members from the image; false when the image (or the sample) is not there.
bool FillFileHeaderDialog(const PatchImage& image, CFileHeaderDialog& dialog);
bool FillSampleHeaderDialog(const PatchImage& image, int sample, CSampleHeaderDialog& dialog);

// Runs the dialog and stores it; true when OK was chosen and the patch took the change.
bool EditFileHeaderProperties(PatchDocument& doc, PatchTreeItem fileItem, CWnd* parent = nullptr);
bool EditSampleHeaderProperties(PatchDocument& doc, int sample, PatchTreeItem fileItem,
                                CWnd* parent = nullptr);
