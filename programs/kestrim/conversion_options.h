// The switches and values that decide what a conversion, opening through the tree and the
// repair of bad fields do. They live in the document only and start from these defaults at
// every start of the program. User-interface thread.
#pragma once
#include <string>

struct ConversionOptions {
  int SetComment = 0;
  int SetCommentIfChanged = 0;
  std::string CommentText = DefaultCommentText();  // at most 60 characters
  int CrlfToCr = 0;
  int SortByPitch = 0;
  int SingleTone = 0;
  int MakeSigned = 0;
  int Make16Bit = 0;
  int RemoveExtraData = 0;
  int ShortenAfterLoop = 0;
  int TrimQuietEnds = 0;
  int Make8Bit = 0;
  int ReduceRate = 0;
  int LowPass = 0;
  int LowPassHz = 11025;
  int PitchShift = 0;
  int PitchShiftSemitones = 0;
  int FixedRate = 0;
  int FixedRateHz = 44100;
  int DoubleRate = 0;
  int HalfRateThreshold = 22050;
  int HalfRate = 0;
  int DoubleRateThreshold = 24000;
  int ConvertEnabled = 0;
  int SaveAfterConvert = 0;
  int RecursiveSearch = 0;
  int RepairMarksModified = 0;

  // "Quillon 音色ファイル" and the local date of the program's start, "%d/%d/%d".
  static std::string DefaultCommentText();
};
