// The main window's messages: how workers and other windows reach the
// screens. Each is a queued signal of CMainWnd with the message's name, so
// it always runs on the UI thread, after everything posted before it.
//
//   number  signal                     sent by                effect
//   1027    UM_PREVIEW_READY           preview extraction     show the extracted file
//   1030    UM_LANGUAGE_CHANGED        assist menu            apply every text again
//   1031    UM_START_SCAN(mode)        device / backup page   scan page starts a scan
//   1032    UM_REFRESH_COUNTS          scan thread            category counts
//   1033    UM_SELECT_FIRST_CATEGORY   scan thread            select the first category found
//   1034    UM_SCAN_FINISHED           scan thread            scan page's finished state
//   1035    UM_SCAN_EVENT(kind)        scan thread            see ScanEventKind
#pragma once

namespace retrivo::app {

inline constexpr int kWmUser = 1024;
inline constexpr int kUmPreviewReady = kWmUser + 3;
inline constexpr int kUmLanguageChanged = kWmUser + 6;
inline constexpr int kUmStartScan = kWmUser + 7;
inline constexpr int kUmRefreshCounts = kWmUser + 8;
inline constexpr int kUmSelectFirstCategory = kWmUser + 9;
inline constexpr int kUmScanFinished = kWmUser + 10;
inline constexpr int kUmScanEvent = kWmUser + 11;

// What a scan reads (UM_START_SCAN's argument).
enum ScanMode : int {
  kScanModeDevice = 0,  // a fresh backup of the connected device
  kScanModeBackup = 1,  // the backup folder chosen on the backup page
};

// UM_SCAN_EVENT's kinds.
enum ScanEventKind : int {
  kScanEventFirstProgress = 0,  // show the scan page
  kScanEventWrongPassword = 1,  // the backup password was rejected: ask again
  kScanEventFailed = 3,         // the scan could not start (MSG0201)
};

}  // namespace retrivo::app
