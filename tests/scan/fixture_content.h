// What a whole-scan test backup holds: media files of every category and the
// app databases with live and deleted rows.
#pragma once

#include "fixture_backup.h"

namespace retrivo::test {

// The counts the fixture content gives a scan.
struct FixtureCounts {
  int cameraRoll = 2;
  int photoStream = 1;
  int liveMessages = 3;
  int messageAttachments = 1;
  int liveContacts = 2;
  int liveCalls = 2;
  int liveNotes = 2;
  int appFiles = 2;
  int liveWhatsApp = 2;
  int whatsAppAttachments = 1;
};

// Adds the content; `newer` chooses the iOS 14 layouts (ZCALLRECORD, 74-column
// message table, 26-column contacts), otherwise the iOS 6 ones (call, 38-column
// message table, 25-column contacts).
FixtureCounts AddPhoneContent(FixtureBackup& backup, bool newer);

}  // namespace retrivo::test
