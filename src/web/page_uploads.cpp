#include "web/page_uploads.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/files/staged_names.h"

namespace brumo01::web {

namespace {

// The browser's name for a picked file, as its file input reports it.
constexpr char16_t kFakePath[] = u"C:\\fakepath\\";

}  // namespace

PageOutcome PageUploads::Begin(const UploadRequest& request,
                               std::shared_ptr<StagedUpload>* upload) {
  // The page's script declares a new upload only once its last one has ended; one
  // left behind (its slices lost or never sent) gives way.
  Abort();
  try {
    const std::uint64_t id = ++seq_;
    *upload = std::make_shared<StagedUpload>(id, folder_ + "/upload-" + std::to_string(id),
                                             request.size, request.slices);
  } catch (const std::exception&) {
    return PageOutcome::kCannotStage;
  }
  upload_name_ = kFakePath + request.name;
  upload_ = *upload;
  if (upload_->state() == StagedUpload::State::kComplete) Commit(upload_);
  return PageOutcome::kDone;
}

PageOutcome PageUploads::Claim(const SliceRequest& request, std::uint64_t length,
                               std::shared_ptr<StagedUpload>* upload) {
  if (!upload_ || upload_->id() != request.upload) return PageOutcome::kNoSuchThing;
  const PageOutcome outcome = upload_->Claim(request.index, length);
  if (outcome == PageOutcome::kDone) *upload = upload_;
  return outcome;
}

StagedUpload::State PageUploads::End(const std::shared_ptr<StagedUpload>& upload,
                                     std::uint32_t index, bool whole) {
  // Under the page's lock, so that no other upload can take its place between.
  const StagedUpload::State state = upload->Finish(index, whole);
  if (upload_ != upload) return state;
  if (state == StagedUpload::State::kComplete) {
    Commit(upload);
  } else if (state == StagedUpload::State::kFailed) {
    upload_.reset();
  }
  return state;
}

void PageUploads::Commit(const std::shared_ptr<StagedUpload>& upload) {
  // No event runs during an upload, so no event has the replaced copy open.
  if (!staged_path_.empty() && !staged_kept_) ::unlink(staged_path_.c_str());
  staged_kept_ = false;
  staged_path_ = upload->path();
  staged_name_ = std::move(upload_name_);
  staged_size_ = upload->size();
  staged_changed_ = true;
  upload_.reset();
}

void PageUploads::Expire(std::chrono::steady_clock::duration idle) {
  if (upload_ && upload_->IdleFor(idle)) Abort();
}

void PageUploads::Abort() {
  if (upload_) upload_->Abort();
  upload_.reset();
}

bool PageUploads::QuietFor(std::chrono::steady_clock::duration quiet) const {
  return !upload_ || upload_->IdleFor(quiet);
}

void PageUploads::TakeStaged(files::StagedNames& staged) {
  if (!staged_changed_) return;
  staged.Clear();
  if (!staged_path_.empty()) staged.Set(staged_name_, staged_path_);
  staged_changed_ = false;
}

std::optional<std::uint64_t> PageUploads::StagedSize(std::u16string_view value) const {
  if (value != staged_name_) return std::nullopt;
  return staged_size_;
}

std::optional<std::pair<std::string, std::uint64_t>> PageUploads::KeepStaged(
    std::u16string_view value) {
  if (staged_path_.empty() || value != staged_name_) return std::nullopt;
  staged_kept_ = true;
  return std::pair(staged_path_, staged_size_);
}

}  // namespace brumo01::web
