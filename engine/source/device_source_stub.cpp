/*
 * Supplies the device source as an IPhoneRecoveryParse that holds no data. Prepare, every reader,
 * ExtractPreview, both CSV exports and the three transcripts answer kStatusMissing. Attach,
 * SetProgressCallback, Reserved and the QQ and WeChat collectors answer kStatusOk without touching
 * their arguments. Only CopyStoredFile does real work, passing its arguments on to the shared free
 * function of the same name.
 */
#include "engine/source/device_source_stub.h"

#include "engine/source/copy_stored_file.h"

namespace retrivo {
namespace {

class UnavailableDeviceSource final : public IPhoneRecoveryParse {
 public:
  Status Attach(LocalBackupContext*) override { return kStatusOk; }
  Status SetProgressCallback(ProgressCallback callback, intptr_t userValue) override {
    callback_ = callback;
    userValue_ = userValue;
    return kStatusOk;
  }
  Status Reserved(int32_t) override { return kStatusOk; }
  bool ReadsBackupFolder(int32_t) override { return false; }
  Status Prepare(const std::string&) override { return kStatusMissing; }
  Status CollectMessages(ConversationMap&) override { return kStatusMissing; }
  Status CollectMessageAttachments(std::vector<AttachmentItem>&) override { return kStatusMissing; }
  Status CollectContacts(std::vector<ContactItem>&) override { return kStatusMissing; }
  Status CollectNotes(std::vector<NoteItem>&) override { return kStatusMissing; }
  Status CollectCalls(std::vector<CallItem>&) override { return kStatusMissing; }
  Status CollectCameraMedia(std::vector<MediaItem>&, std::vector<MediaItem>&) override {
    return kStatusMissing;
  }
  Status TakeWhatsAppAttachments(std::vector<MediaItem>&) override { return kStatusMissing; }
  Status CollectAppFiles(std::vector<AppFileItem>&) override { return kStatusMissing; }
  // The QQ and WeChat collectors succeed and leave the caller's map as it was, so a scan that
  // reaches them finds no accounts rather than a failure.
  Status CollectQqChats(AccountChatMap&) override { return kStatusOk; }
  Status CollectWeChatChats(AccountChatMap&) override { return kStatusOk; }
  Status CollectWhatsAppChats(WhatsAppChatMap&) override { return kStatusMissing; }
  Status ExtractPreview(const std::filesystem::path&, std::filesystem::path&, ProgressCallback,
                        intptr_t) override {
    return kStatusMissing;
  }
  Status CopyStoredFile(const std::filesystem::path& source,
                        const std::filesystem::path& destination, FileProgressCallback progress,
                        intptr_t userValue) override {
    // The qualified name reaches the free function from copy_stored_file.h. An unqualified call
    // would find this member first and call itself without end.
    return retrivo::CopyStoredFile(source, destination, progress, userValue);
  }
  Status ExportMessagesCsv(const std::filesystem::path&) override { return kStatusMissing; }
  Status ExportContactsCsv(const std::filesystem::path&) override { return kStatusMissing; }
  Status WriteWhatsAppTranscript(int32_t, const std::filesystem::path&, FileProgressCallback,
                                 intptr_t) override {
    return kStatusMissing;
  }
  Status WriteQqTranscript(const std::string&, const std::string&, const std::filesystem::path&,
                           FileProgressCallback, intptr_t) override {
    return kStatusMissing;
  }
  Status WriteWeChatTranscript(const std::string&, const std::string&, const std::filesystem::path&,
                               FileProgressCallback, intptr_t) override {
    return kStatusMissing;
  }

 private:
  ProgressCallback callback_ = nullptr;
  intptr_t userValue_ = 0;
};

}  // namespace

// Each call returns a new instance owned by the caller, and no state is shared between instances.
std::unique_ptr<IPhoneRecoveryParse> MakeDeviceSource() {
  return std::make_unique<UnavailableDeviceSource>();
}

}  // namespace retrivo
