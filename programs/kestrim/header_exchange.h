// The data exchange the two header dialogs share: integer and real fields with the
// framework's message for a text that is no number, clamping into a field's range, texts
// that keep their bytes while the user leaves them alone, and the hexadecimal and small
// number lists. User-interface thread.
#pragma once
#include <map>
#include <string>

#include "platform/ui/ui.h"

// "%02X".
std::string FormatHexByte(int value);
// The leading digits of a text (after an optional sign when `sign`), 0 when there are none.
long long LeadingNumber(const std::string& text, bool sign);

// Loading shows "%lld"; saving reads the whole text as an integer (failing with the
// framework's box when it is none) and clamps it into lowest..highest.
void DDX_Integer(CDataExchange* dx, UINT id, long long& value, long long lowest, long long highest);
// Loading shows "%.15g"; saving reads the whole text as a real number (failing with the
// framework's box when it is none). The caller clamps, since its rules differ per field.
void DDX_Real(CDataExchange* dx, UINT id, double& value);
// Reads a real from the control without a box: false when the text is no number.
bool ReadReal(CWnd* dialog, UINT id, double& value);
std::string FormatReal(double value);

// The header's text fields hold bytes the controls cannot always show (text after the NUL
// is not even loaded; names in another code page come back changed). A text the user has
// not touched therefore gives back the value it was loaded with, so an unchanged OK keeps
// the field's bytes.
class KeptTexts {
 public:
  // Loading: shows the value (cut to limit bytes) and remembers it with what the control shows.
  // Saving: the control's text, or the loaded value while the control still shows it.
  void Exchange(CDataExchange* dx, UINT id, std::string& value, int limit);

 private:
  struct Kept {
    std::string value, shown;
  };
  std::map<UINT, Kept> kept_;
};

// Fills a drop list with "00" to "FF" or with "0" to "15".
void FillHexList(CWnd* dialog, UINT id);
void FillSixteenList(CWnd* dialog, UINT id);
// Selects the item of a hexadecimal text's value (none for a text that is none).
void DDX_HexList(CDataExchange* dx, UINT id, std::string& value);
int ParseHexByte(const std::string& text);  // -1 for no two-digit hexadecimal number

// Enables the controls when on.
void EnableControls(CWnd* dialog, const UINT* ids, size_t count, bool on);
