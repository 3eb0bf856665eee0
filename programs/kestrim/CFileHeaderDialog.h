// The file header dialog: the patch's identification, comment, counts, master volume, data
// size and instrument name. The fields whose change can break the file stay locked until
// "全ての項目を編集" is ticked; every number is clamped to its field's range on OK.
// User-interface thread. The caller fills the members, runs it and stores them after OK.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/kestrim/header_exchange.h"

class CFileHeaderDialog : public CDialog {
 public:
  enum : UINT {
    IDD = 138,
    IDC_MAGIC = 1053,
    IDC_FORMAT_ID = 1054,
    IDC_DESCRIPTION = 1015,
    IDC_INSTRUMENTS = 1017,
    IDC_VOICES = 1018,
    IDC_CHANNELS = 1019,
    IDC_WAVEFORMS = 1020,
    IDC_MASTER_VOLUME = 1021,
    IDC_DATA_SIZE = 1022,
    IDC_INSTRUMENT_NAME = 1023,
    IDC_EDIT_ALL = 1082,
  };
  explicit CFileHeaderDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void EnableFields();

  std::string m_magic, m_formatId, m_description, m_instrumentName;
  long long m_instrumentCount = 0, m_voiceCount = 0, m_channelCount = 0, m_waveformCount = 0,
            m_masterVolume = 0, m_dataSize = 0;
  int m_editAll = 0;

 private:
  KeptTexts texts_;
};
